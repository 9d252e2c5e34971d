#include "bridge/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> Encode(uint8_t sequence, uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame(BRIDGE_FRAME_MAX);
    const unsigned length = bridge_frame_encode(sequence, code, payload.data(),
                                                static_cast<unsigned>(payload.size()), frame.data());
    frame.resize(length);
    return frame;
}

// Feeds every byte; the results of the feeds that completed a frame.
std::vector<int> Feed(bridge_decoder& decoder, const std::vector<uint8_t>& bytes) {
    std::vector<int> results;
    for (uint8_t byte : bytes) {
        const int result = bridge_decoder_feed(&decoder, byte);
        if (result != 0) {
            results.push_back(result);
        }
    }
    return results;
}

TEST(BridgeProtocol, TheCheckByteIsTheSmbusCrc8) {
    // The published check value of CRC-8 with polynomial 07h and start 0.
    uint8_t crc = 0;
    for (char c : std::string("123456789")) {
        crc = bridge_crc8_add(crc, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(crc, 0xF4);
}

TEST(BridgeProtocol, AFrameIsSyncLengthSequenceCodePayloadAndCheck) {
    const std::vector<uint8_t> frame = Encode(7, BRIDGE_CMD_EXCHANGE, {0x00, 0x80});
    uint8_t crc = 0;
    for (uint8_t byte : {0x02, 0x07, 0x03, 0x00, 0x80}) {
        crc = bridge_crc8_add(crc, byte);
    }
    EXPECT_EQ(frame, (std::vector<uint8_t>{0xA5, 0x02, 0x07, 0x03, 0x00, 0x80, crc}));
}

TEST(BridgeProtocol, FramesOfEveryLengthComeThroughTheDecoderWhole) {
    bridge_decoder decoder{};
    bridge_decoder_reset(&decoder);
    for (unsigned length : {0u, 1u, 2u, 64u, BRIDGE_FRAME_MAX_PAYLOAD}) {
        std::vector<uint8_t> payload(length);
        for (unsigned i = 0; i < length; i++) {
            payload[i] = static_cast<uint8_t>(i * 37 + length);
        }
        const std::vector<int> results = Feed(decoder, Encode(static_cast<uint8_t>(length), 0x42, payload));
        ASSERT_EQ(results, std::vector<int>{1}) << "payload of " << length;
        EXPECT_EQ(decoder.sequence, static_cast<uint8_t>(length));
        EXPECT_EQ(decoder.code, 0x42);
        EXPECT_EQ(std::vector<uint8_t>(decoder.payload, decoder.payload + decoder.length), payload);
    }
}

TEST(BridgeProtocol, APayloadTooLongIsNotEncoded) {
    std::vector<uint8_t> payload(BRIDGE_FRAME_MAX_PAYLOAD + 1);
    std::vector<uint8_t> frame(BRIDGE_FRAME_MAX + 1);
    EXPECT_EQ(bridge_frame_encode(0, 1, payload.data(), static_cast<unsigned>(payload.size()), frame.data()), 0u);
}

TEST(BridgeProtocol, AFrameWithAnyBitFlippedAfterItsSyncIsRefused) {
    const std::vector<uint8_t> frame = Encode(200, BRIDGE_CMD_KEY, {0x00, 0x00, 0x40, 0x00, 'l', 'i', 's', 't'});
    for (size_t at = 1; at < frame.size(); at++) {
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> garbled = frame;
            garbled[at] = static_cast<uint8_t>(garbled[at] ^ (1 << bit));
            bridge_decoder decoder{};
            bridge_decoder_reset(&decoder);
            // A garbled length may leave the decoder waiting for more: what
            // follows (idle line, 00h) ends the frame, never as taken.
            garbled.resize(garbled.size() + BRIDGE_FRAME_MAX, 0x00);
            const std::vector<int> results = Feed(decoder, garbled);
            for (int result : results) {
                EXPECT_NE(result, 1) << "byte " << at << " bit " << bit;
            }
        }
    }
}

TEST(BridgeProtocol, ALengthAboveTheLimitIsRefusedAtOnce) {
    bridge_decoder decoder{};
    bridge_decoder_reset(&decoder);
    EXPECT_EQ(Feed(decoder, {BRIDGE_SYNC, BRIDGE_FRAME_MAX_PAYLOAD + 1}), std::vector<int>{-1});
    EXPECT_FALSE(bridge_decoder_busy(&decoder));
}

TEST(BridgeProtocol, TheDecoderFindsTheNextFrameAfterNoiseAndARefusedOne) {
    std::vector<uint8_t> bytes = {0x13, 0x37, 0x00};
    std::vector<uint8_t> bad = Encode(1, BRIDGE_CMD_VERSION, {});
    bad.back() = static_cast<uint8_t>(bad.back() ^ 0x55);
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    const std::vector<uint8_t> good = Encode(2, BRIDGE_CMD_STOP, {});
    bytes.insert(bytes.end(), good.begin(), good.end());
    bridge_decoder decoder{};
    bridge_decoder_reset(&decoder);
    EXPECT_EQ(Feed(decoder, bytes), (std::vector<int>{-1, 1}));
    EXPECT_EQ(decoder.sequence, 2);
    EXPECT_EQ(decoder.code, BRIDGE_CMD_STOP);
}

}  // namespace
