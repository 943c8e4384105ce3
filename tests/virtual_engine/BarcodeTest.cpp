// Bar codes from text, the engine's packets, and the fault table.
#include <gtest/gtest.h>

#include "virtual_engine/VirtualEngine.h"

namespace vexa::sim {
namespace {

// The first colon ends the type, so later colons belong to the data, as in "A:B". Names match
// whatever their case and with spaces around them; a number stands for the code type itself. An \x
// escape takes exactly two hex digits: \x1D01 is the byte 0x1D followed by the characters 0 and 1.
// Empty data is accepted.
TEST(BarcodeTest, ParsesNamesRawTypesAndEscapes) {
    struct Case {
        const char* text;
        uint8_t codeType;
        Bytes data;
    };
    const Case cases[] = {
        {"Code 128:HELLO-42", 0x03, {'H', 'E', 'L', 'L', 'O', '-', '4', '2'}},
        {"qr code:A:B", 0x1C, {'A', ':', 'B'}},
        {" GS1-128 :\\x1D01\\\\", 0x0F, {0x1D, '0', '1', '\\'}},
        {"USPS 4CB/One Code/Intelligent Mail:1", 0x34, {'1'}},
        {"0x2d:", 0x2D, {}},
        {"3:\\x00\\xff", 0x03, {0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Barcode> barcode = ParseBarcode(c.text);
        ASSERT_TRUE(barcode.has_value());
        EXPECT_EQ(barcode->codeType, c.codeType);
        EXPECT_EQ(barcode->data, c.data);
        // The text carries no delay, which the parser marks with a negative value, distinct from a
        // delay of zero.
        EXPECT_LT(barcode->delay.count(), 0);
    }
}

// In order: no colon, an unknown name, a code type too large for a byte, an \x with one digit, an
// unknown escape, and data one byte over the limit.
TEST(BarcodeTest, RejectsBadTextWithAReason) {
    const std::string tooLong = "Code 39:" + std::string(kLongestBarcodeData + 1, 'X');
    for (const std::string& text : {std::string("Code 128"), std::string("Code 129:X"), std::string("0x100:X"),
                                    std::string("Code 39:\\x4"), std::string("Code 39:\\q"), tooLong}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseBarcode(text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(kLongestBarcodeData, 3900u);
    // The limit is inclusive: exactly 3900 bytes still parse.
    EXPECT_TRUE(ParseBarcode("Code 39:" + std::string(kLongestBarcodeData, 'X')).has_value());
}

// Unknown entries give an empty name or a zero letter rather than an error, so callers have to
// check for those.
TEST(BarcodeTest, NamesAndCodeTypesMatchTheLibraryTable) {
    EXPECT_EQ(CodeTypeForName("Data Matrix"), std::optional<uint8_t>(0x1B));
    EXPECT_EQ(NameForCodeType(0x08), "UPC-A");
    EXPECT_EQ(NameForCodeType(0xEE), "");
    EXPECT_EQ(CodeLetterForName("Code 128"), 'D');
    EXPECT_EQ(CodeLetterForName(" qr code "), 'P');
    EXPECT_EQ(CodeLetterForName("Nope"), '\0');
}

// The first byte counts the packet without its two checksum bytes. The checksum is the two's
// complement of the sum of the bytes before it, high byte first: 04 + D0 = D4, and 10000 - D4 =
// FF2C in hex.
TEST(PacketsTest, BytesOnTheWire) {
    EXPECT_EQ(AcknowledgePacket(), (Bytes{0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C}));
    EXPECT_EQ(NegativeAcknowledgePacket(kNakDenied), (Bytes{0x05, 0xD1, 0x00, 0x00, 0x06, 0xFF, 0x24}));
    EXPECT_EQ(DecodePacket(0x03, {}), (Bytes{0x05, 0xF3, 0x00, 0x00, 0x03, 0xFF, 0x05}));
    EXPECT_EQ(Hex(AcknowledgePacket()), "04 D0 00 00 FF 2C");
}

// A part carries at most 250 bytes because five bytes precede the data and the length byte counts
// them too: 5 + 250 = 255, the most it can hold. Empty data still makes one packet, and an exact
// multiple such as 1000 leaves no empty part at the end.
TEST(PacketsTest, ADecodeInPartsMarksEveryPartButTheLast) {
    struct Row {
        size_t length;
        size_t partSize;
        std::vector<size_t> partLengths;
    };
    // The longest data allowed: 15 × 250 + 150 = 3900, in 16 parts.
    std::vector<size_t> longest(15, 250);
    longest.push_back(150);
    const Row rows[] = {
        {0, 250, {0}},
        {250, 250, {250}},
        {251, 250, {250, 1}},
        {1000, 250, {250, 250, 250, 250}},
        {3900, 250, longest},
        {7, 3, {3, 3, 1}},
        {3, 1, {1, 1, 1}},
        {4, 0, {1, 1, 1, 1}},  // a part holds one byte at least
        {260, 999, {250, 10}},  // and 250 at most
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.length << " bytes in parts of " << row.partSize);
        const std::vector<size_t>& expected = row.partLengths;
        Bytes data(row.length);
        // Neighbouring bytes differ, so parts swapped or cut at the wrong place would show when
        // joined.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
        const std::vector<Bytes> parts = DecodeParts(0x1C, data, row.partSize);
        // Stops here on a mismatch, since the loop below indexes `expected` by part.
        ASSERT_EQ(parts.size(), expected.size());
        Bytes joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            const Bytes& part = parts[i];
            const bool last = i + 1 == parts.size();
            // Seven bytes surround the data: five before it and the two of the checksum.
            ASSERT_EQ(part.size(), expected[i] + 7);
            const Bytes chunk(part.begin() + kDecodeDataOffset, part.end() - kChecksumBytes);
            EXPECT_EQ(part, DecodePacket(0x1C, chunk, last ? 0x00 : kStatusMorePartsFollow)) << "part " << i;
            EXPECT_EQ(part[kStatusOffset], last ? 0x00 : 0x02) << "part " << i;
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(joined, data);
    }
    // 251 bytes: the second part is 06 F3 00 00 1C <byte 250> + checksum.
    const Bytes data(251, 'A');
    // 06 + F3 + 1C + 41 = 156 in hex, and 10000 - 156 = FEAA.
    EXPECT_EQ(DecodeParts(0x1C, data, 250)[1], (Bytes{0x06, 0xF3, 0x00, 0x00, 0x1C, 'A', 0xFE, 0xAA}));
}

// Uniqueness follows from the lookup: if two entries shared a name, it could return only one of
// their faults, and the other entry would fail.
TEST(FaultsTest, EveryFaultHasAUniqueNameThatParsesBack) {
    const std::array<FaultInfo, kFaultCount>& table = FaultTable();
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        // The table must stay in the order of the enum, each entry at the index of its value.
        EXPECT_EQ(static_cast<size_t>(table[i].fault), i);
        EXPECT_EQ(FaultFromName(table[i].name), table[i].fault);
        EXPECT_STREQ(FaultName(table[i].fault), table[i].name);
    }
    EXPECT_FALSE(FaultFromName("no-such-fault").has_value());
}

TEST(FaultsTest, DescriptionsShowTheSettingsInUse) {
    FaultSettings settings;
    EXPECT_EQ(DescribeFault(InfoOf(Fault::LateAck), settings), "the next command's reply comes late (300 ms)");
    settings.lateAck = Milliseconds{450};
    settings.splitPieces = 5;
    settings.splitGap = Milliseconds{70};
    EXPECT_EQ(DescribeFault(InfoOf(Fault::LateAck), settings), "the next command's reply comes late (450 ms)");
    EXPECT_EQ(DescribeFault(InfoOf(Fault::Split), settings), "the next decode in pieces with gaps (5 pieces, 70 ms)");
    EXPECT_EQ(DescribeFault(InfoOf(Fault::NoAck), settings), InfoOf(Fault::NoAck).description);
    // The refusal's own packet is shown, checksum included: 05 + D1 + 5A = 130 in hex, giving
    // FED0.
    EXPECT_EQ(DescribeFault(InfoOf(Fault::Refusal), settings),
              "the next command is refused instead of acknowledged (it still acts) (05 D1 00 00 5A FE D0)");
    for (const FaultInfo& info : FaultTable()) {
        SCOPED_TRACE(info.name);
        // An entry with neither function would have nothing to change.
        EXPECT_TRUE(info.shapeReply != nullptr || info.shapeScan != nullptr) << "a fault shapes a reply or a scan";
    }
    EXPECT_STREQ(InfoOf(Fault::NoAck).ActsOn(), "command");
    EXPECT_STREQ(InfoOf(Fault::Split).ActsOn(), "scan");
    EXPECT_STREQ(InfoOf(Fault::WrongBaud).ActsOn(), "command and scan");
}

}  // namespace
}  // namespace vexa::sim
