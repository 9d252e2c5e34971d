#include "listing_model.h"

#include "editing_model.h"

std::string typed_bytes(const std::string& file) {
    return editing_model::Typed(file, editing_model::Flags{});
}

std::string listing_after_download(const std::string& file) {
    editing_model::ModelGameBoy device;
    for (const char key : editing_model::KeysTaken("new\r" + typed_bytes(file))) {
        device.key(key);
    }
    return device.listing();
}
