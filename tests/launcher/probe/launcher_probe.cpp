// The application the launcher tests start: writes its working directory and
// its arguments, one a line ("cwd=", "arg="), to the file named by
// LAUNCHER_PROBE_OUT, after LAUNCHER_PROBE_SLEEP milliseconds when set. The
// record is written under another name and renamed, so a reader never sees
// half of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    const char *out = std::getenv("LAUNCHER_PROBE_OUT");
    if (!out || !*out)
        return 2;
    if (const char *ms = std::getenv("LAUNCHER_PROBE_SLEEP"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    std::string part = std::string(out) + ".part";
    std::FILE *f = std::fopen(part.c_str(), "wb");
    if (!f)
        return 2;
    std::fprintf(f, "cwd=%s\n", std::filesystem::current_path().string().c_str());
    for (int i = 1; i < argc; i++)
        std::fprintf(f, "arg=%s\n", argv[i]);
    std::fclose(f);
    std::error_code ec;
    std::filesystem::rename(part, out, ec);
    return ec ? 2 : 0;
}
