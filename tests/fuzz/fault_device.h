// The wire under faults: a stand-in platform whose device answers the three
// actions roughly as the interpreter would (idle, acknowledgements, echo,
// the listing after "list"), with faults chosen by the input: garbage bytes,
// late and missing acknowledgements, spurious ones, a byte above 80h, an end
// of line or an "O" out of place. ESC arrives after a bounded number of
// exchanges.
//
// run_wire_case runs one action on one input and checks, from a log of every
// exchange, that the action kept the link's rules: a typed byte is sent once
// and only after the one before it was acknowledged, the upload file holds
// what the listing rules make of the bytes received, terminal mode shows
// what arrived while connected, and no wait goes on past ESC but the
// rub-out of the line an action left half typed, within its bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WireCaseReport {
    int action = 0;            // 0 download, 1 upload, 2 terminal
    uint64_t exchanges = 0;    // exchanges made
    bool ended_by_escape = false;
    bool completed = false;    // the action ended on its own (download and upload)
    size_t faults = 0;         // exchanges whose answer was a fault
    size_t bytes_expected = 0; // bytes the download had to type, or the size of the upload's model file
    size_t bytes_done = 0;     // of them, typed, or written to the upload file as the model has them
    bool mended = false;       // the download listed the program back to mend it: what it typed after
                               // the file is not counted in bytes_done
    int status = 0;            // what DownloadFile or UploadFile returned
    std::string said;          // what the action wrote on standard error
};

WireCaseReport run_wire_case(const uint8_t* data, size_t size);
