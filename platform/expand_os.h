// The system's part of file-name expansion (platform/<os>/expand_<os>.cpp):
// directory listing and the path rules the globber of efs/expand.h uses.
#pragma once

// Calls fn for every entry of directory dir ("" = current) in the order the
// system returns them, "." and ".." included; is_dir tells directories.
// 0 when the directory cannot be read.
int expand_dir_read(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir),
                    void *ctx);
// 1 when name is an existing directory.
int expand_is_dir(const char *name);
// Replaces short-name aliases in name (size bytes) by long names where the
// system has them; no change elsewhere.
void expand_long_names(char *name, int size);
