// The session's services that layers below it use: the save-file handling's
// program names and save files (uSVLD), the translator's entries (UNITRAN) and
// the batch report's close (uBREP). The session installs them at start-up;
// until then each answers "not available": no name, no save file (error 9054
// when one is read or written), translation error 25, no warning, no report.
#pragma once
#include <cstdint>
#include <string>

struct SessionServices {
    const std::string& (*program_name)();                       // uSVLD_program_name
    void (*set_program_name)(const std::string& path);          // uSVLD_set_program_name
    void (*set_scratch_name)();                                 // uSVLD_set_scratch_name
    const std::string& (*shown_name)();                         // uSVLD_shown_name
    bool (*is_literal_path)(const std::string& name);           // uSVLD_is_literal_path
    bool (*library_call_active)();                              // uSVLD_library_call_active
    // A descriptor at offset 0, -1 not found, -2 not a save file.
    int (*open_save_file)(const std::string& name);             // uSVLD_open_save_file
    void (*read_save_file)(int fd, int mode, int new_level, std::string* name);   // uSVLD_read_save_file
    int (*translate_text_inner)(const char* text);              // UNITRAN_translate_text_inner
    void (*number_to_bytes)(const char* text, uint8_t out[8]);  // UNITRAN_number_to_bytes
    void (*line_warning)(int number);                           // UNITRAN_line_warning
    void (*close_batch_report)();                               // uBREP_close_report
    // A text translated and thrown away: the translation error number.
    int (*translate_operand)(const char* text);                 // UNITRAN_translate_operand
    void (*save_file)(bool with_variables, const std::string& name);   // uSVLD_save_file
};

const SessionServices& session_services();
// Every field set.
void session_services_install(const SessionServices& services);
