// Character maps: the console map applied to every character printed on the
// terminal, and one map attached to the printer or device channel opened last,
// both read by name from the map file that BBMAPFILE names.
#pragma once

// Loads the map BBCONMAP names as the console map: 0 when loaded or not
// configured, else the loader's code (-1).
int pmap_load_console_map();
// The byte as the console map translates it (unchanged without a map).
int pmap_console_char(int byte);
// Drops the current channel map, then attaches the map named by the part of
// the device name after its last "/" or ":" to the channel (when one exists).
void pmap_load_channel_map(int channel, const char* device_name);
// The byte as the channel's map translates it (only the map's own channel).
int pmap_channel_char(int channel, int byte);
// Frees the channel map when it belongs to the channel.
void pmap_release_channel_map(int channel);
// The channel that owns the channel map, -1 none.
int pmap_channel_map_owner();

// Reads the map of that name from the map file: the NUL-terminated pairs
// (from, to) into out (room for 256 bytes); 0, or -1 without a map file, map
// or with a bad pair line.
int pmap_load(const char* name, unsigned char out[256]);
