// Drops files on the editor's window for the window test, as the shell does:
// a DROPFILES block with the wide names is written into the editor's
// process and its address posted as the drop message.
//
//   drop_probe NAME...
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    HWND w = FindWindowW(L"Tamsa", nullptr);
    if (!w || argc < 2)
        return 2;
    std::vector<wchar_t> names;
    for (int i = 1; i < argc; i++) {
        wchar_t wide[MAX_PATH];
        int n = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, wide, MAX_PATH);
        if (n <= 0)
            return 3;
        names.insert(names.end(), wide, wide + n);
    }
    names.push_back(0);
    DROPFILES head;
    std::memset(&head, 0, sizeof head);
    head.pFiles = sizeof head;
    head.fWide = TRUE;
    std::vector<char> block(sizeof head + names.size() * sizeof(wchar_t));
    std::memcpy(block.data(), &head, sizeof head);
    std::memcpy(block.data() + sizeof head, names.data(), names.size() * sizeof(wchar_t));
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!p)
        return 4;
    void *remote = VirtualAllocEx(p, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    if (!remote || !WriteProcessMemory(p, remote, block.data(), block.size(), &written))
        return 5;
    CloseHandle(p);
    return PostMessageW(w, WM_DROPFILES, (WPARAM)remote, 0) ? 0 : 6;
}
