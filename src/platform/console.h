#pragma once

// Sets up the console and the keyboard; called once at program start.
void console_start();
