// Archive back end on Windows: the archiver libraries are not loaded yet, so
// every archive kind stays unavailable and its names are plain names.
#include "efs/efs_int.h"

int arc_load(int, char *, int) { return 0; }
void arc_release(int) {}
int arc_check(int, const char *, int) { return 0; }
int arc_list(int, const char *, int (*)(void *, const ArcMember *), void *) { return 0; }
int arc_extract(int, const char *, const char *, int64_t, int, const char *) { return 0; }
int arc_write_back(int, const char *, const char *, const char *) { return 0; }
int arc_remove(int, const char *, const char *) { return 0; }
