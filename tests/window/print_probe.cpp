// The print command of the window test: records how many arguments it was
// given, the first one, and the contents of the file it names, in
// "print-probe.txt" next to itself.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    char out[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 2;
    char *slash = std::strrchr(out, '\\');
    std::strcpy(slash ? slash + 1 : out, "print-probe.txt");
    FILE *f = std::fopen(out, "wb");
    if (!f)
        return 3;
    std::fprintf(f, "%d\n%s\n", argc - 1, argc > 1 ? argv[1] : "");
    if (argc > 1)
        if (FILE *in = std::fopen(argv[1], "rb")) {
            int c;
            while ((c = std::fgetc(in)) != EOF)
                std::fputc(c, f);
            std::fclose(in);
        }
    std::fclose(f);
    return 0;
}
