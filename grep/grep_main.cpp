// Program entry of grep (being built).
#include <cstdio>

int main()
{
    std::fputs("grep: not built yet\n", stderr);
    return 2;
}
