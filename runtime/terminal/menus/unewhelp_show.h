// On-line help on the screen: the help key (or the builder's form in builder
// mode), help asked for by a program, the names the help key uses, the
// runtime's own help, and the hook that ties the help key to the key reader.
#pragma once
#include <string>

// The help key at a field: the topic of the field under the cursor, else the index.
void uNEWHELP_help_key();
// Help for an item and topic name (each cut to 79 characters).
void uNEWHELP_help_for(const std::string& item, const std::string& topic);
// The item and topic name the help key uses from now on.
void uNEWHELP_set_names(const std::string& item, const std::string& topic);
// The runtime's own help (DRASKHELP.TXT in the DRASKHELP window), shown even
// while help requests are not allowed; a failure rings the bell.
void uNEWHELP_show_system_help();
// Help requests do nothing while not allowed.
void uNEWHELP_set_allowed(bool on);
// Start-up: the key reader hands the help key to uNEWHELP_help_key.
void uNEWHELP_install();
