#pragma once
// The "-serialboot" wait: once the console and the RAM map are there, and
// before the image's own modules are looked at, the loader waits for a
// boot image sent over the console by YMODEM. One that arrives whole and
// passes the checks of a boot image is entered as the firmware entered this
// loader; a timeout, or a key that starts no transfer, lets the boot go on
// with the image's own modules. A failed transfer says what went wrong and
// waits again.

struct Loader_options;

void serial_boot(Loader_options const &o);
