// File-name expansion: wild cards, quotes and home-directory prefixes.
#pragma once

// Expands n names into a new owned list (*out_count names in *out_list).
// no_dir_slash: do not append '/' to directory names. 1 on success.
int expand_file_args(int n, char **names, int *out_count, char ***out_list, int no_dir_slash,
                     int keep);
