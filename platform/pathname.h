// Path names: the absolute form of a file name as the system sees it.
#pragma once

// Writes the absolute form of `name` (in the system encoding) into out (size
// bytes): relative names are taken from the current directory, "." and ".."
// components and repeated separators are resolved textually, and the last
// component is spelt as on disk where the system folds case. 1 on success,
// 0 when the name is empty, the current directory is unknown or the result
// does not fit.
int path_absolute(const char *name, char *out, int size);
// Set by the extended file system: for a name it serves whole (an archive
// member, an FTP file) it writes the full form into out and answers 1 (0 when
// it does not fit); -1 for any other name, which path_absolute then makes
// absolute itself.
extern int (*path_whole_name_hook)(const char *name, char *out, int size);
// True when `name` is absolute.
int path_is_absolute(const char *name);
// Resolves ".", ".." and repeated separators of an absolute name in place,
// leaving its first `root` bytes (the leading separator or drive) alone;
// ".." never climbs above the root. Separators become `sep`.
void path_normalise(char *name, int root, char sep);
