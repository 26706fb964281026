// The Windows console layer without a console: with standard input and
// output pipes every byte is written unchanged, keys are read as they come,
// and the end of input ends the program with a message and a non-zero code.
#include <gtest/gtest.h>

#if defined(KOB_WINDOWS) && defined(KOB_PLATFORM_PROBE)

#include <windows.h>

#include <string>

namespace {

// The probe's path as Windows names it (the build gives a Unix path).
std::string probe_path()
{
    std::string p = KOB_PLATFORM_PROBE;
    if (!p.empty() && p[0] == '/') {
        for (char &c : p)
            if (c == '/')
                c = '\\';
        p = "Z:" + p;
    }
    return p;
}

std::string read_all(HANDLE h)
{
    std::string s;
    char buf[512];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        s.append(buf, got);
    return s;
}

} // namespace

TEST(ConsoleWin32, PipesPassBytesUnchangedAndEndOfInputEnds)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
    ASSERT_TRUE(CreatePipe(&in_r, &in_w, &sa, 0));
    ASSERT_TRUE(CreatePipe(&out_r, &out_w, &sa, 0));
    ASSERT_TRUE(CreatePipe(&err_r, &err_w, &sa, 0));
    SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi;
    std::string line = "\"";
    line.append(probe_path()).append("\" keys");
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &si, &pi)) << line;
    CloseHandle(in_r);
    CloseHandle(out_w);
    CloseHandle(err_w);

    const char keys[] = "ab\x1b[A\xfdG\xfdH";
    DWORD done;
    WriteFile(in_w, keys, sizeof keys - 1, &done, nullptr);
    CloseHandle(in_w);

    std::string out = read_all(out_r);
    std::string err = read_all(err_r);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The protocol bytes reach the pipe as they are, escapes included.
    EXPECT_EQ(out.rfind("\x1b|J\x1b|1;1H\x1b|Ksize 25x80\x1b|25;1H\x1b|Kkeys:", 0), 0u) << out;
    // Keys from a pipe are bytes, not decoded; a pair without a key slot
    // (Home) is dropped.
    EXPECT_NE(out.find("keys:61621b5b41fd48"), std::string::npos) << out;
    EXPECT_EQ(code, 1u);
    EXPECT_NE(err.find("end of input"), std::string::npos) << err;
    CloseHandle(out_r);
    CloseHandle(err_r);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

#endif
