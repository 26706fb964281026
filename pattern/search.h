// Pattern search in buffers.
#pragma once

// pending: the '/' and '?' commands (dir_char with text) and n / N (empty
// text, reverse for N); 0 not found, 1 found (cursor at the match), 2 found
// with a line offset (linewise).
int search_command(int dir_char, const char *text, int reverse, long count, int echo,
                   int with_messages);
