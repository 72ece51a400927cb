// The GUI client protocol's session state, shared by the parts of the gui
// module (framing and start-up, operations, transfers). Not for other modules:
// they use the accessors of gui.h.
#pragma once
#include <string>

// Session flags sent to the client with operation 130.
constexpr int GUI_FLAG_RAW_BLOCKS = 0x01;
constexpr int GUI_FLAG_USER_MODE = 0x02;
constexpr int GUI_FLAG_SEVEN_BIT = 0x04;
constexpr int GUI_FLAG_FORCE_ACK = 0x08;
constexpr int GUI_FLAG_MOUSE_WHEEL = 0x10;

struct GuiState {
    std::string request;          // at most 1023 bytes pending
    int version = 100;
    int lead = '~';
    bool front_end = false;
    bool active = false;
    bool no_status = false;
    bool user_mode = false;
    int session_flags = 0;
    bool cursor_update = false;
    bool store_back_panel = false;
    bool stma84 = false;
    std::string host = "Not defined";
    std::string address = "?.?.?.?";
    bool offered = false;
    bool studio = false;
    bool translator_sent = false;
    int translator_flags = 0;
};
GuiState& gui_state();
// The directory the session started in (its real path), noted at the GUI
// start-up: files that programs receive are written only below it.
const std::string& gui_session_directory();
