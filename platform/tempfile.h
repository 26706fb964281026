// Temporary files for filters and other commands that hand text to a program
// through files: created exclusively under a unique name, owner-only.
#pragma once

// Creates a new empty file in directory dir (system encoding; null or empty:
// the system's temporary directory: TMPDIR, TMP, TEMP, else /tmp on POSIX,
// the system's temporary path on Windows) whose name is prefix followed by
// unique characters. The file never replaces anything that exists (file or
// link) and is readable and writable by the owner only. Its name (system
// encoding) goes to out (size bytes). 1 on success; 0 when no file could be
// made (no message; the caller reports it).
int temp_file_create(const char *dir, const char *prefix, char *out, int size);

// Removes a file made by temp_file_create; 1 on success.
int temp_file_remove(const char *name);
