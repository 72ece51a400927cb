// The start-up wiring of the layers: installs into the lower layers the entries
// they call upward. Run first by the program (before any other start-up step)
// and by the runtime's unit tests, so that both run one wiring.
#pragma once

void connect_layers();
