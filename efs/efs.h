// Extended file system: file operations that also reach archive members and
// FTP files, falling back to the system for plain names.
#pragma once

// Prepares the extended file system (during platform start-up).
void efs_init();
// Releases the archive libraries and deletes the temporary files (at exit).
void efs_release();
// pending: reports (and clears) a break of an archive extraction or an FTP
// login; 1 when one happened. Used by platform_break_check.
int efs_break_check();
