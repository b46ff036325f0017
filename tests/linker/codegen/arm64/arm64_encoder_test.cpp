/*
 * Checks single ARM64 instruction encodings against known words and against what a disassembler
 * reads from them. Each row holds a callback that drives an Arm64Encoder; encode() runs it on a
 * fresh buffer, and table() gathers the bytes of all rows and has them disassembled together on
 * first use. The golden test compares words and text by row index, so rows and table must keep the
 * same order. One row with a wrong mnemonic shows that the comparison can fail, and a death test
 * covers operands that their fields cannot hold.
 */
#include "linker/codegen/arm64/arm64_encoder.h"

#include "tests/kit/code_buffer.h"
#include "tests/kit/golden_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::CodeBuffer;
using TestKit::DisassemblyTarget;
using TestKit::GoldenTable;
namespace Op = Arm64Op;
namespace R = Arm64Reg;

// One piece of encoder work and the two results expected of it. Both are needed: orr with equal
// sources, movz, umov and ins all read as mov in the listing, so the text alone does not pin the
// encoding, while the words alone do not show a reader which instruction they are.
struct Arm64Row {
    // Names the row in a failure message and takes no part in the comparison.
    const char* built;
    // Captures nothing and writes only to the encoder it is handed. It may make more than one call
    // and still yield one word: the patched CBNZ is first written with distance 0, then patchCbnz
    // uses the value cbnz() returned to set the distance in place.
    std::function<void(Arm64Encoder&)> build;
    // The instruction words, as objdump shows them.
    const char* words;
    // Follows the way objdump prints: aliases such as mvn for not, add and sub immediates in hex,
    // load and store offsets in decimal with a zero left out. Branch distances are in bytes
    // although the encoder takes words, so b(-4) reads as .-16 and a CBNZ patched to 2 as .+8.
    const char* mnemonic;
    // Set only for the row that pairs ret with br x30. It reverses the mnemonic check alone; the
    // words of that row must still match.
    bool mismatchExpected = false;
};

// Gives each row a buffer of its own, so its bytes start at offset 0 and do not depend on the rows
// before it.
Bytes encode(const Arm64Row& row)
{
    CodeBuffer code;
    // The encoder is handed only the cursor, so the room it writes into is set aside here first.
    code.cursor.reserve(64);
    Arm64Encoder encoder(code.cursor);
    row.build(encoder);
    return code.bytes();
}

// Every form the ARM64 code uses, with the registers in distinct fields so
// a field written to the wrong bits shows.
const std::vector<Arm64Row>& rows()
{
    // Several fields hold a derived value. A left shift is stored as 32 + n, so shl 3 puts 35 =
    // 0x23 into 4f235420; a right shift is stored as 64 - n, so ushr 9 puts 55 = 0x37 into
    // 6f370420. A lane is stored as lane * 8 + 4, which makes lane 2 the 0x14 in 0e143c6d. Load
    // and store offsets are divided by the access size, the last argument: 40 / 8 = 5, and 5 << 10
    // is the 0x1400 in fd001421.
    static const std::vector<Arm64Row> table = {
        {"movi zero", [](Arm64Encoder& e) { e.oneRegister(Op::kMoviZero_2D, 3); }, "6f00e403", "movi v3.2d, #0x0"},
        {"movi ones", [](Arm64Encoder& e) { e.oneRegister(Op::kMoviOnes_2D, 3); }, "6f07e7e3",
         "movi v3.2d, #0xffffffffffffffff"},
        {"orr as move", [](Arm64Encoder& e) { e.threeRegister(Op::kOrr_16B, 1, 2, 2); }, "4ea21c41",
         "mov v1.16b, v2.16b"},
        {"ins lane 0", [](Arm64Encoder& e) { e.insElement(1, 0, 2, 0); }, "6e040441", "mov v1.s[0], v2.s[0]"},
        {"ins lane 0 from 1", [](Arm64Encoder& e) { e.insElement(0, 0, 1, 1); }, "6e042420", "mov v0.s[0], v1.s[1]"},
        {"ins lane 3 from 1", [](Arm64Encoder& e) { e.insElement(0, 3, 1, 1); }, "6e1c2420", "mov v0.s[3], v1.s[1]"},
        {"dup lane 0", [](Arm64Encoder& e) { e.dupElement(0, 1, 0); }, "4e040420", "dup v0.4s, v1.s[0]"},
        {"dup lane 1", [](Arm64Encoder& e) { e.dupElement(0, 1, 1); }, "4e0c0420", "dup v0.4s, v1.s[1]"},
        {"umov lane 2", [](Arm64Encoder& e) { e.umov(R::kX13, 3, 2); }, "0e143c6d", "mov w13, v3.s[2]"},
        {"zip1 2d", [](Arm64Encoder& e) { e.threeRegister(Op::kZip1_2D, 0, 1, 2); }, "4ec23820",
         "zip1 v0.2d, v1.2d, v2.2d"},
        {"zip2 2d", [](Arm64Encoder& e) { e.threeRegister(Op::kZip2_2D, 0, 1, 2); }, "4ec27820",
         "zip2 v0.2d, v1.2d, v2.2d"},
        {"zip1 4s", [](Arm64Encoder& e) { e.threeRegister(Op::kZip1_4S, 0, 1, 2); }, "4e823820",
         "zip1 v0.4s, v1.4s, v2.4s"},
        {"zip2 4s", [](Arm64Encoder& e) { e.threeRegister(Op::kZip2_4S, 0, 1, 2); }, "4e827820",
         "zip2 v0.4s, v1.4s, v2.4s"},
        {"zip1 8h", [](Arm64Encoder& e) { e.threeRegister(Op::kZip1_8H, 0, 1, 2); }, "4e423820",
         "zip1 v0.8h, v1.8h, v2.8h"},
        {"zip2 8h", [](Arm64Encoder& e) { e.threeRegister(Op::kZip2_8H, 0, 1, 2); }, "4e427820",
         "zip2 v0.8h, v1.8h, v2.8h"},
        {"zip1 16b", [](Arm64Encoder& e) { e.threeRegister(Op::kZip1_16B, 0, 1, 2); }, "4e023820",
         "zip1 v0.16b, v1.16b, v2.16b"},
        {"zip2 16b", [](Arm64Encoder& e) { e.threeRegister(Op::kZip2_16B, 0, 1, 2); }, "4e027820",
         "zip2 v0.16b, v1.16b, v2.16b"},
        {"uzp1", [](Arm64Encoder& e) { e.threeRegister(Op::kUzp1_4S, 0, 1, 2); }, "4e821820",
         "uzp1 v0.4s, v1.4s, v2.4s"},
        {"uzp2", [](Arm64Encoder& e) { e.threeRegister(Op::kUzp2_4S, 0, 1, 2); }, "4e825820",
         "uzp2 v0.4s, v1.4s, v2.4s"},
        {"trn1", [](Arm64Encoder& e) { e.threeRegister(Op::kTrn1_4S, 0, 1, 1); }, "4e812820",
         "trn1 v0.4s, v1.4s, v1.4s"},
        {"ext 4", [](Arm64Encoder& e) { e.ext(0, 1, 2, 4); }, "6e022020", "ext v0.16b, v1.16b, v2.16b, #4"},
        {"ext 12", [](Arm64Encoder& e) { e.ext(0, 0, 0, 12); }, "6e006000", "ext v0.16b, v0.16b, v0.16b, #12"},
        {"rev64", [](Arm64Encoder& e) { e.twoRegister(Op::kRev64_4S, 0, 1); }, "4ea00820", "rev64 v0.4s, v1.4s"},
        {"shl 3", [](Arm64Encoder& e) { e.shiftLeft(Op::kShl_4S, 0, 1, 3); }, "4f235420", "shl v0.4s, v1.4s, #3"},
        {"shl 31", [](Arm64Encoder& e) { e.shiftLeft(Op::kShl_4S, 0, 1, 31); }, "4f3f5420", "shl v0.4s, v1.4s, #31"},
        {"sshr 31", [](Arm64Encoder& e) { e.shiftRight(Op::kSshr_4S, 0, 1, 31); }, "4f210420",
         "sshr v0.4s, v1.4s, #31"},
        {"ushr 9", [](Arm64Encoder& e) { e.shiftRight(Op::kUshr_4S, 0, 1, 9); }, "6f370420", "ushr v0.4s, v1.4s, #9"},
        {"ushr 32", [](Arm64Encoder& e) { e.shiftRight(Op::kUshr_4S, 0, 1, 32); }, "6f200420",
         "ushr v0.4s, v1.4s, #32"},
        {"ushl", [](Arm64Encoder& e) { e.threeRegister(Op::kUshl_4S, 0, 1, 2); }, "6ea24420",
         "ushl v0.4s, v1.4s, v2.4s"},
        {"and", [](Arm64Encoder& e) { e.threeRegister(Op::kAnd_16B, 0, 1, 2); }, "4e221c20",
         "and v0.16b, v1.16b, v2.16b"},
        {"eor", [](Arm64Encoder& e) { e.threeRegister(Op::kEor_16B, 0, 1, 2); }, "6e221c20",
         "eor v0.16b, v1.16b, v2.16b"},
        {"bic", [](Arm64Encoder& e) { e.threeRegister(Op::kBic_16B, 0, 1, 2); }, "4e621c20",
         "bic v0.16b, v1.16b, v2.16b"},
        {"bsl", [](Arm64Encoder& e) { e.threeRegister(Op::kBsl_16B, 0, 1, 2); }, "6e621c20",
         "bsl v0.16b, v1.16b, v2.16b"},
        {"not", [](Arm64Encoder& e) { e.twoRegister(Op::kNot_16B, 0, 1); }, "6e205820", "mvn v0.16b, v1.16b"},
        {"scvtf", [](Arm64Encoder& e) { e.twoRegister(Op::kScvtf_4S, 0, 1); }, "4e21d820", "scvtf v0.4s, v1.4s"},
        {"fcvtzs", [](Arm64Encoder& e) { e.twoRegister(Op::kFcvtzs_4S, 0, 1); }, "4ea1b820", "fcvtzs v0.4s, v1.4s"},
        {"fadd", [](Arm64Encoder& e) { e.threeRegister(Op::kFadd_4S, 0, 1, 2); }, "4e22d420",
         "fadd v0.4s, v1.4s, v2.4s"},
        {"fsub", [](Arm64Encoder& e) { e.threeRegister(Op::kFsub_4S, 0, 1, 2); }, "4ea2d420",
         "fsub v0.4s, v1.4s, v2.4s"},
        {"fmul", [](Arm64Encoder& e) { e.threeRegister(Op::kFmul_4S, 0, 1, 2); }, "6e22dc20",
         "fmul v0.4s, v1.4s, v2.4s"},
        {"fdiv", [](Arm64Encoder& e) { e.threeRegister(Op::kFdiv_4S, 0, 1, 2); }, "6e22fc20",
         "fdiv v0.4s, v1.4s, v2.4s"},
        {"frecpe", [](Arm64Encoder& e) { e.twoRegister(Op::kFrecpe_4S, 0, 1); }, "4ea1d820", "frecpe v0.4s, v1.4s"},
        {"frsqrte", [](Arm64Encoder& e) { e.twoRegister(Op::kFrsqrte_4S, 0, 1); }, "6ea1d820", "frsqrte v0.4s, v1.4s"},
        {"fsqrt", [](Arm64Encoder& e) { e.twoRegister(Op::kFsqrt_4S, 0, 1); }, "6ea1f820", "fsqrt v0.4s, v1.4s"},
        {"fabs", [](Arm64Encoder& e) { e.twoRegister(Op::kFabs_4S, 0, 1); }, "4ea0f820", "fabs v0.4s, v1.4s"},
        {"fneg", [](Arm64Encoder& e) { e.twoRegister(Op::kFneg_4S, 0, 1); }, "6ea0f820", "fneg v0.4s, v1.4s"},
        {"add 4s", [](Arm64Encoder& e) { e.threeRegister(Op::kAdd_4S, 0, 1, 2); }, "4ea28420",
         "add v0.4s, v1.4s, v2.4s"},
        {"sub 4s", [](Arm64Encoder& e) { e.threeRegister(Op::kSub_4S, 0, 1, 2); }, "6ea28420",
         "sub v0.4s, v1.4s, v2.4s"},
        {"mul 4s", [](Arm64Encoder& e) { e.threeRegister(Op::kMul_4S, 0, 1, 2); }, "4ea29c20",
         "mul v0.4s, v1.4s, v2.4s"},
        {"umull", [](Arm64Encoder& e) { e.threeRegister(Op::kUmull_2D, 0, 1, 2); }, "2ea2c020",
         "umull v0.2d, v1.2s, v2.2s"},
        {"fcmeq", [](Arm64Encoder& e) { e.threeRegister(Op::kFcmeq_4S, 0, 1, 2); }, "4e22e420",
         "fcmeq v0.4s, v1.4s, v2.4s"},
        {"fcmge", [](Arm64Encoder& e) { e.threeRegister(Op::kFcmge_4S, 0, 1, 2); }, "6e22e420",
         "fcmge v0.4s, v1.4s, v2.4s"},
        {"fcmgt", [](Arm64Encoder& e) { e.threeRegister(Op::kFcmgt_4S, 0, 1, 2); }, "6ea2e420",
         "fcmgt v0.4s, v1.4s, v2.4s"},
        {"cmeq", [](Arm64Encoder& e) { e.threeRegister(Op::kCmeq_4S, 0, 1, 2); }, "6ea28c20",
         "cmeq v0.4s, v1.4s, v2.4s"},
        {"frintp", [](Arm64Encoder& e) { e.twoRegister(Op::kFrintp_4S, 0, 1); }, "4ea18820", "frintp v0.4s, v1.4s"},
        {"frintm", [](Arm64Encoder& e) { e.twoRegister(Op::kFrintm_4S, 0, 1); }, "4e219820", "frintm v0.4s, v1.4s"},
        {"frintn", [](Arm64Encoder& e) { e.twoRegister(Op::kFrintn_4S, 0, 1); }, "4e218820", "frintn v0.4s, v1.4s"},
        {"frintz", [](Arm64Encoder& e) { e.twoRegister(Op::kFrintz_4S, 0, 1); }, "4ea19820", "frintz v0.4s, v1.4s"},
        {"fminnm", [](Arm64Encoder& e) { e.threeRegister(Op::kFminnm_4S, 0, 1, 2); }, "4ea2c420",
         "fminnm v0.4s, v1.4s, v2.4s"},
        {"fmaxnm", [](Arm64Encoder& e) { e.threeRegister(Op::kFmaxnm_4S, 0, 1, 2); }, "4e22c420",
         "fmaxnm v0.4s, v1.4s, v2.4s"},
        {"smin", [](Arm64Encoder& e) { e.threeRegister(Op::kSmin_4S, 0, 1, 2); }, "4ea26c20",
         "smin v0.4s, v1.4s, v2.4s"},
        {"smax", [](Arm64Encoder& e) { e.threeRegister(Op::kSmax_4S, 0, 1, 2); }, "4ea26420",
         "smax v0.4s, v1.4s, v2.4s"},
        {"ldr s output", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrS, 0, R::kX1, 36, 4); }, "bd402420",
         "ldr s0, [x1, #36]"},
        {"str d output", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kStrD, 1, R::kX1, 40, 8); }, "fd001421",
         "str d1, [x1, #40]"},
        {"ldr q spill", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrQ, 2, R::kSp, 128, 16); }, "3dc023e2",
         "ldr q2, [sp, #128]"},
        {"str q seed", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kStrQ, 2, R::kX1, 16, 16); }, "3d800422",
         "str q2, [x1, #16]"},
        {"ldr q fixed constant", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrQ, 31, R::kX0, 16 * 59, 16); },
         "3dc0ec1f", "ldr q31, [x0, #944]"},
        {"save d8", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kStrD, 8, R::kSp, 8, 8); }, "fd0007e8",
         "str d8, [sp, #8]"},
        {"restore d15", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrD, 15, R::kSp, 184, 8); }, "fd405fef",
         "ldr d15, [sp, #184]"},
        {"pool base", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrX, R::kX9, R::kX1, 0, 8); }, "f9400029",
         "ldr x9, [x1]"},
        {"variable base", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrX, R::kX10, R::kX1, 8, 8); }, "f940042a",
         "ldr x10, [x1, #8]"},
        {"image table", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrX, R::kX11, R::kX10, 56, 8); }, "f9401d4b",
         "ldr x11, [x10, #56]"},
        {"image data", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrX, R::kX12, R::kX11, 0, 8); }, "f940016c",
         "ldr x12, [x11]"},
        {"movz placeholder", [](Arm64Encoder& e) { e.movz(R::kX2, 0); }, "d2800002", "mov x2, #0x0"},
        {"movz lane 2", [](Arm64Encoder& e) { e.movz(R::kX2, 2); }, "d2800042", "mov x2, #0x2"},
        {"movz largest", [](Arm64Encoder& e) { e.movz(R::kX2, 0xFFFF); }, "d29fffe2", "mov x2, #0xffff"},
        {"ldr q uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrQ_Uxtw, 0, R::kX9, R::kX2); }, "3ce24920",
         "ldr q0, [x9, w2, uxtw]"},
        {"str q uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kStrQ_Uxtw, 7, R::kX10, R::kX2); }, "3ca24947",
         "str q7, [x10, w2, uxtw]"},
        {"ldr s uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrS_Uxtw, 3, R::kX10, R::kX2); }, "bc624943",
         "ldr s3, [x10, w2, uxtw]"},
        {"str s uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kStrS_Uxtw, 3, R::kX10, R::kX2); }, "bc224943",
         "str s3, [x10, w2, uxtw]"},
        {"ldr d uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrD_Uxtw, 3, R::kX10, R::kX2); }, "fc624943",
         "ldr d3, [x10, w2, uxtw]"},
        {"str d uxtw", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kStrD_Uxtw, 3, R::kX10, R::kX2); }, "fc224943",
         "str d3, [x10, w2, uxtw]"},
        {"ldr b indexed", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrB_Uxtw, 3, R::kX12, R::kX13); },
         "3c6d4983", "ldr b3, [x12, w13, uxtw]"},
        {"ldr h indexed", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrH_Lsl, 3, R::kX12, R::kX13); },
         "7c6d7983", "ldr h3, [x12, x13, lsl #1]"},
        {"ldr s indexed", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrS_Lsl, 3, R::kX12, R::kX13); },
         "bc6d7983", "ldr s3, [x12, x13, lsl #2]"},
        {"ldr d indexed", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrD_Lsl, 3, R::kX12, R::kX13); },
         "fc6d7983", "ldr d3, [x12, x13, lsl #3]"},
        {"ldr q indexed", [](Arm64Encoder& e) { e.loadStoreRegister(Op::kLdrQ_Lsl, 3, R::kX12, R::kX13); },
         "3ced7983", "ldr q3, [x12, x13, lsl #4]"},
        {"sub sp", [](Arm64Encoder& e) { e.addSubImmediate(Op::kSubImm_X, R::kSp, R::kSp, 192); }, "d10303ff",
         "sub sp, sp, #0xc0"},
        {"sub sp lsl 12", [](Arm64Encoder& e) { e.addSubImmediate(Op::kSubImmLsl12_X, R::kSp, R::kSp, 1); },
         "d14007ff", "sub sp, sp, #0x1, lsl #12"},
        {"add sp", [](Arm64Encoder& e) { e.addSubImmediate(Op::kAddImm_X, R::kSp, R::kSp, 16); }, "910043ff",
         "add sp, sp, #0x10"},
        {"add image cursor", [](Arm64Encoder& e) { e.addSubImmediate(Op::kAddImm_X, R::kX11, R::kX11, 64); },
         "9101016b", "add x11, x11, #0x40"},
        {"sub image cursor zero", [](Arm64Encoder& e) { e.addSubImmediate(Op::kSubImm_X, R::kX11, R::kX11, 0); },
         "d100016b", "sub x11, x11, #0x0"},
        {"cbnz placeholder", [](Arm64Encoder& e) { e.cbnz(R::kX13, 0); }, "3500000d", "cbnz w13, .+0"},
        {"cbnz patched over the closing branch", [](Arm64Encoder& e) { e.patchCbnz(e.cbnz(R::kX13, 0), 2); },
         "3500004d", "cbnz w13, .+8"},
        {"b back", [](Arm64Encoder& e) { e.b(-4); }, "17fffffc", "b .-16"},
        {"ret", [](Arm64Encoder& e) { e.ret(); }, "d65f03c0", "ret"},
        {"the comparison can fail", [](Arm64Encoder& e) { e.ret(); }, "d65f03c0", "br x30", true},
    };
    return table;
}

// Holds each row's bytes next to their disassembly. The static is filled on the first call and
// reused, so the calls inside the test loop do not start the work again.
const GoldenTable& table()
{
    static const GoldenTable golden = [] {
        std::vector<Bytes> bytes;
        // Pushed in row order, because the test finds bytes and text by the row's index and has no
        // name to tie them together.
        for (const Arm64Row& row : rows()) {
            bytes.push_back(encode(row));
        }
        return GoldenTable(DisassemblyTarget::Aarch64, std::move(bytes));
    }();
    return golden;
}

// One objdump run for the table: every row is checked in one test.
TEST(Arm64EncoderGolden, Rows)
{
    // Comes before table(), whose result needs the disassembler.
    REQUIRE_DISASSEMBLER(DisassemblyTarget::Aarch64);
    // An assertion that ends the test: without a disassembly there is no text to compare, and the
    // table's own error says more than a mismatch in row after row.
    ASSERT_TRUE(table().ok()) << table().error();
    for (std::size_t i = 0; i < rows().size(); ++i) {
        const Arm64Row& row = rows()[i];
        SCOPED_TRACE(row.built);
        // Applies to every row, also the one whose mnemonic is wrong. The row's whole buffer is
        // turned into hex and compared with a single eight-digit word, so a stray extra
        // instruction shows as well.
        EXPECT_EQ(TestKit::hexWords(table().bytes(i)), row.words);
        // An empty result means the texts agree. Comparing with an empty string, not with a flag,
        // puts the reported difference into the failure message.
        const std::string mismatch = TestKit::goldenMismatch(row.mnemonic, table().text(i));
        // Guards the check itself: if goldenMismatch returned an empty string for everything, the
        // other rows would pass unnoticed and this one would fail.
        if (row.mismatchExpected) {
            EXPECT_NE(mismatch, "") << "a wrong mnemonic must be reported";
        } else {
            EXPECT_EQ(mismatch, "");
        }
    }
}

// An operand that does not fit must stop the process, not be cut to the width of its field:
// register 32 cut to five bits would become register 0 and give a valid but wrong instruction.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(Arm64EncoderDeathTest, FieldsThatDoNotFitAreRefused)
{
    struct Refused {
        const char* what;
        std::function<void(Arm64Encoder&)> build;
    };
    // Except for the offset 24, which is no multiple of 16, each value is the first one out of
    // range. Register numbers end at 31, lanes at 3 and ext indexes at 15; left shifts run from 0
    // to 31, right shifts from 1 to 32. A scaled offset holds at most 4095 units, so 4 * 4096 is
    // one unit too far for a 4-byte access. CBNZ takes a signed 19-bit distance in words, at most
    // 262143, and 1 << 18 is 262144.
    const Refused refused[] = {
        {"register 32", [](Arm64Encoder& e) { e.threeRegister(Op::kFadd_4S, 32, 0, 0); }},
        {"lane 4", [](Arm64Encoder& e) { e.dupElement(0, 1, 4); }},
        {"left shift 32", [](Arm64Encoder& e) { e.shiftLeft(Op::kShl_4S, 0, 1, 32); }},
        {"right shift 0", [](Arm64Encoder& e) { e.shiftRight(Op::kUshr_4S, 0, 1, 0); }},
        {"right shift 33", [](Arm64Encoder& e) { e.shiftRight(Op::kUshr_4S, 0, 1, 33); }},
        {"offset not a multiple of the access", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrQ, 0, 1, 24, 16); }},
        {"offset past imm12", [](Arm64Encoder& e) { e.loadStoreOffset(Op::kLdrS, 0, 1, 4 * 4096, 4); }},
        {"movz past 16 bits", [](Arm64Encoder& e) { e.movz(2, 0x10000); }},
        {"add immediate past 12 bits", [](Arm64Encoder& e) { e.addSubImmediate(Op::kAddImm_X, 11, 11, 4096); }},
        {"cbnz past 19 bits", [](Arm64Encoder& e) { e.cbnz(13, 1 << 18); }},
        {"ext index 16", [](Arm64Encoder& e) { e.ext(0, 0, 0, 16); }},
    };
    // One test can cover all rows because EXPECT_DEATH runs its statement in a child process: only
    // the child ends, and the loop goes on.
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.what);
        // Buffer and encoder are created inside the statement, so each child works on fresh ones.
        // The quoted text must appear in what the child writes to stderr, so a crash for another
        // reason fails the check, as does a call that simply returns.
        EXPECT_DEATH(
            {
                CodeBuffer code;
                code.cursor.reserve(32);
                Arm64Encoder encoder(code.cursor);
                row.build(encoder);
            },
            "does not fit");
    }
}

} // namespace
