// Resource and command ids of the viewer.
#pragma once

#define ID_RESOURCE 1   // menu, accelerator table and icon of the frame

#define IDD_ABOUT 2
#define IDD_PATTERNS 3

// Menu-bar items: each one's id is its place on the bar.
#define IDM_FILE 1
#define IDM_SHOW 2
#define IDM_EXIT 3

// Commands: ten times the submenu's id plus the command's place in it.
#define IDM_OPEN 10
#define IDM_NEW 11
#define IDM_ABOUT 12
#define IDM_PATTERNS 20
#define IDM_FILENAME 21
#define IDM_EXITPROG 30
#define IDM_RESUME 31
