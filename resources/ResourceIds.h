#pragma once
// Resource numbers: menus, commands, controls, icons and bitmaps.
// Menu actions carry their command number; views and dialogs ask the frame
// to act by sending it one of these.

// Menus, toolbar, main bitmap and icons
constexpr int IDR_MAINFRAME = 128;  // main menu, toolbar, toolbar bitmap, application icon
constexpr int IDR_JOBLIST_MENU = 169;
constexpr int IDB_SORT_ASCENDING = 139;   // 9 x 9 grey triangle pointing up
constexpr int IDB_SORT_DESCENDING = 140;  // 9 x 9 grey triangle pointing down
constexpr int IDR_PICTURE_MENU = 171;  // the preview's context menu

// Commands of the main menu
constexpr int ID_NEW_DOWNLOAD = 32779;
constexpr int ID_OPTIONS = 32783;
constexpr int ID_SAVE_AS = 32784;
constexpr int ID_PROPERTIES = 32785;
constexpr int ID_WALLPAPER_CENTER = 32789;
constexpr int ID_WALLPAPER_TILE = 32790;
constexpr int ID_WALLPAPER_FIT = 32791;
constexpr int ID_OPEN = 32792;
constexpr int ID_OPEN_FOLDER = 32793;
constexpr int ID_GRAB_PAGE = 32797;
constexpr int ID_DELETE = 32798;
constexpr int ID_PAUSE_DOWNLOAD = 32799;
constexpr int ID_START_DOWNLOAD = 32800;
constexpr int ID_DELETE_LOG = 32802;
constexpr int ID_CHECK_NEW_VERSION = 32830;
constexpr int ID_GO_HOMEPAGE = 32831;
constexpr int ID_EMAIL_US = 32832;
constexpr int ID_SELECT_ALL = 32833;  // Jobs > Select All: every row of the job list
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_HELP_USER_MANUAL = 57670;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// Commands of the job list's menu (IDR_JOBLIST_MENU)
constexpr int ID_COPY_FILENAME = 32803;
constexpr int ID_COPY_URL = 32804;
constexpr int ID_OPEN_URL = 32805;
constexpr int ID_OPEN_PICTURE = 32810;
constexpr int ID_EXPLORE_FOLDER = 32811;
constexpr int ID_STRAT_DOWNLOAD = 32812;
constexpr int ID_ITEM_PAUSE_DOWNLOAD = 32813;
constexpr int ID_DELETE_ITEM = 32814;

// Commands of the preview's context menu, each passed on as a command of the main menu
constexpr int ID_PICTURE_OPEN = 32821;
constexpr int ID_PICTURE_OPEN_FOLDER = 32822;
constexpr int ID_PICTURE_SAVE_AS = 32823;
constexpr int ID_PICTURE_PROPERTIES = 32824;
constexpr int ID_PICTURE_CENTER = 32825;
constexpr int ID_PICTURE_TILE = 32826;
constexpr int ID_PICTURE_FIT = 32827;

// The preview's banners when it has no picture to show
constexpr int IDB_NOT_VALID_IMAGE = 163;  // 435 x 120
constexpr int IDB_FILE_NOT_FOUND = 164;   // 381 x 102

// Tree icons
constexpr int IDI_TREE_DOWNLOAD = 150;
constexpr int IDI_TREE_DOWNLOADED = 151;
constexpr int IDI_TREE_ERROR = 141;
constexpr int IDI_TREE_DAY = 145;
constexpr int IDI_TREE_LINKS = 162;

// Job list row icons
constexpr int IDI_ROW_DOWNLOAD = 135;
constexpr int IDI_ROW_LINK = 158;
constexpr int IDI_ROW_DONE = 136;
constexpr int IDI_ROW_CONTINUE = 176;
constexpr int IDI_ROW_NETWORK = 177;
constexpr int IDI_ROW_SIZE = 182;

// New Download dialog
constexpr int IDD_NEW_DOWNLOAD = 148;
constexpr int IDD_NEW_DOWNLOAD_PAGE = 149;
constexpr int IDC_TAB = 1001;
constexpr int IDC_SHOW_WIN = 1002;
constexpr int IDC_PIC_URL = 1003;
constexpr int IDC_FROM_PAGE = 1004;
constexpr int IDC_SAVE_TO = 1005;
constexpr int IDC_MIN_SIZE = 1006;
constexpr int IDC_BROWSE = 1007;
constexpr int IDC_MAX_SIZE = 1008;
constexpr int IDC_INCLUDE_LIST = 1017;
constexpr int IDC_INCLUDE_DELETE = 1018;
constexpr int IDC_INCLUDE_ADD = 1019;
constexpr int IDC_EXCLUDE_LIST = 1020;
constexpr int IDC_EXCLUDE_DELETE = 1021;
constexpr int IDC_EXCLUDE_ADD = 1022;
constexpr int IDI_DELETE_KEYWORD = 159;
constexpr int IDI_BROWSE_FOLDER = 160;
constexpr int IDI_ADD_KEYWORD = 161;

// Select URL dialog
constexpr int IDD_SELECT_URL = 165;
constexpr int IDC_URL_LIST = 1019;
constexpr int IDC_SELECT_ALL = 3;
constexpr int IDC_UNSELECT = 4;
constexpr int IDC_MARK_HIGHLIGHT = 5;

// Drop window
constexpr int IDD_DROP_WND = 130;
constexpr int IDB_DROP_PICTURE = 134;  // 42 x 42
constexpr int IDR_DROP_MENU = 170;
constexpr int ID_DROP_NEW_DOWNLOAD = 32816;
constexpr int ID_DROP_GRAB_PICS = 32817;
constexpr int ID_DROP_OPTIONS = 32818;
constexpr int ID_DROP_ABOUT = 32819;
constexpr int ID_DROP_EXIT = 32820;

// Options dialog
constexpr int IDD_OPTIONS = 153;
constexpr int IDD_SHOW_PICS_PAGE = 154;
constexpr int IDD_GENERAL_PAGE = 175;
constexpr int IDC_FULL_SHOW = 1009;
constexpr int IDC_PROPORTIONAL_SHOW = 1010;
constexpr int IDC_MIN_CLICK_X = 1026;
constexpr int IDC_MIN_START = 1027;

// About box
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDB_LOGO_BANNER = 166;  // 449 x 62
constexpr int IDC_HOME_PAGE_LINK = 1028;
constexpr int IDC_SUPPORT_MAIL_LINK = 1029;
constexpr int IDC_GUESTBOOK_LINK = 1032;
