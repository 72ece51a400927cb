// uIO, the channel side of INPUT: puts the channel operations that INPUT uses
// (check, read, seek back) into channel_input.h at start-up.
#pragma once

void uIO_install_input_channels();
