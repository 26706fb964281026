// Control numbers of the window's dialog boxes (shared by the resource
// script and the dialog code).
#pragma once

#define IDC_FILE        1000    // file name or command text
#define IDC_REFERENCE   1001    // opens the file dialog
#define IDC_MIX         1002    // bitmap: the mix value
#define IDC_USE         1003    // bitmap, wave: the switch
#define IDC_UPDOWN      1009    // bitmap: the up-down control of the mix value
#define IDC_PREVIEW     1010    // file dialogs: the preview area
#define IDC_WAVE_TEST   1013    // wave file dialog: plays the selection

#define IDC_CMD_LOAD    1001    // command sets: the load text
#define IDC_CMD_UNLOAD  1002    // the unload text
#define IDC_CMD_SET     1003    // the list of sets "0" .. "9"

#define IDC_BDF_FILE    1000    // BDF: the ASCII font file
#define IDC_BDF_REF     1001
#define IDC_BDF_USE     1002
#define IDC_BDF_NAME    1004    // the loaded ASCII font's name, width, height
#define IDC_BDF_WIDTH   1005
#define IDC_BDF_HEIGHT  1006
#define IDC_BDF_JFILE   3000    // the Japanese font file
#define IDC_BDF_JREF    3001
#define IDC_BDF_JNAME   3004
#define IDC_BDF_JWIDTH  3005
#define IDC_BDF_JHEIGHT 3006
