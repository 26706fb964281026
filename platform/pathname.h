// Path names: the one place that knows how the system spells them. Every
// module asks here whether a character separates components, what the
// absolute form of a name is, whether two names are one file and whether a
// file exists. On POSIX only '/' separates components; on Windows '\\', '/'
// and the colon after a drive letter do.
//
// Predicates answer 1 for yes and 0 for no.
#pragma once

// The separator put between components when a name is joined.
#if defined(KOB_WINDOWS)
enum { PATH_SEPARATOR = '\\' };
#else
enum { PATH_SEPARATOR = '/' };
#endif

// 1 when c separates path components on this system.
int path_is_separator(int c);

// Writes the absolute form of `name` (in the system encoding) into out (size
// bytes): relative names are taken from the current directory, "." and ".."
// components and repeated separators are resolved textually, and the last
// component is spelt as on disk where the system folds case. 1 on success,
// 0 when the name is empty, the current directory is unknown or the result
// does not fit.
int path_absolute(const char *name, char *out, int size);
// path_absolute for a name the system sees as it is: path_whole_name_hook is
// not asked (the extended file system makes the archive part of a member
// name absolute with it).
int path_absolute_plain(const char *name, char *out, int size);
// Set by the extended file system: for a name it serves whole (an archive
// member, an FTP file) it writes the full form into out and answers 1 (0 when
// it does not fit); -1 for any other name, which path_absolute then makes
// absolute itself.
extern int (*path_whole_name_hook)(const char *name, char *out, int size);
// 1 when `name` is absolute.
int path_is_absolute(const char *name);
// Resolves ".", ".." and repeated separators of an absolute name in place,
// leaving its first `root` bytes (the leading separator or drive) alone;
// ".." never climbs above the root. Separators become `sep`.
void path_normalise(char *name, int root, char sep);

// 1 when the names a and b (system encoding) lead to the same file: both made
// absolute by path_absolute give the same name. 0 otherwise, also when either
// cannot be made absolute.
int path_same_file(const char *a, const char *b);

// 1 when a file or folder exists under `name` (system encoding). Names the
// extended file system serves are answered by path_exists_hook (1 / 0, -1
// for a name it does not serve); other names by the system.
int path_exists(const char *name);
extern int (*path_exists_hook)(const char *name);
// path_exists asking the system only (the hook is not asked).
int path_exists_plain(const char *name);

// The name with every symbolic link resolved (the one name a folder reached
// by several roads has) into out (size bytes); 1 on success, 0 when the file
// does not exist or the result does not fit. Where the system cannot tell,
// the absolute name.
int path_real(const char *name, char *out, int size);
