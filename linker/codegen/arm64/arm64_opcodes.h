// The AArch64 instruction words the ARM64 code generator writes, one
// constant per instruction with every register and immediate field zero,
// as in the architecture manual. The encoder (Arm64Encoder) fills the
// fields; vector operations work on four 32-bit lanes (.4S) or on the whole
// register (.16B) unless the name says otherwise.
#pragma once

#include <cstdint>

namespace Arm64Op {
// Three registers: Rd bits 0-4, Rn bits 5-9, Rm bits 16-20.
constexpr std::uint32_t kZip1_2D = 0x4EC03800, kZip2_2D = 0x4EC07800;
constexpr std::uint32_t kZip1_4S = 0x4E803800, kZip2_4S = 0x4E807800;
constexpr std::uint32_t kZip1_8H = 0x4E403800, kZip2_8H = 0x4E407800;
constexpr std::uint32_t kZip1_16B = 0x4E003800, kZip2_16B = 0x4E007800;
constexpr std::uint32_t kUzp1_4S = 0x4E801800, kUzp2_4S = 0x4E805800;
constexpr std::uint32_t kTrn1_4S = 0x4E802800;
constexpr std::uint32_t kUshl_4S = 0x6EA04400;
constexpr std::uint32_t kAnd_16B = 0x4E201C00, kOrr_16B = 0x4EA01C00, kEor_16B = 0x6E201C00;
constexpr std::uint32_t kBic_16B = 0x4E601C00, kBsl_16B = 0x6E601C00;
constexpr std::uint32_t kFadd_4S = 0x4E20D400, kFsub_4S = 0x4EA0D400, kFmul_4S = 0x6E20DC00, kFdiv_4S = 0x6E20FC00;
constexpr std::uint32_t kAdd_4S = 0x4EA08400, kSub_4S = 0x6EA08400, kMul_4S = 0x4EA09C00;
constexpr std::uint32_t kUmull_2D = 0x2EA0C000; // UMULL Vd.2D, Vn.2S, Vm.2S
constexpr std::uint32_t kFcmeq_4S = 0x4E20E400, kFcmge_4S = 0x6E20E400, kFcmgt_4S = 0x6EA0E400;
constexpr std::uint32_t kCmeq_4S = 0x6EA08C00;
constexpr std::uint32_t kFminnm_4S = 0x4EA0C400, kFmaxnm_4S = 0x4E20C400;
constexpr std::uint32_t kSmin_4S = 0x4EA06C00, kSmax_4S = 0x4EA06400;
// Two registers: Rd bits 0-4, Rn bits 5-9.
constexpr std::uint32_t kNot_16B = 0x6E205800;
constexpr std::uint32_t kRev64_4S = 0x4EA00800;
constexpr std::uint32_t kScvtf_4S = 0x4E21D800, kFcvtzs_4S = 0x4EA1B800;
constexpr std::uint32_t kFrecpe_4S = 0x4EA1D800, kFrsqrte_4S = 0x6EA1D800, kFsqrt_4S = 0x6EA1F800;
constexpr std::uint32_t kFabs_4S = 0x4EA0F800, kFneg_4S = 0x6EA0F800;
constexpr std::uint32_t kFrintp_4S = 0x4EA18800, kFrintm_4S = 0x4E219800, kFrintn_4S = 0x4E218800,
                        kFrintz_4S = 0x4EA19800;
// One register: Rd bits 0-4.
constexpr std::uint32_t kMoviZero_2D = 0x6F00E400; // MOVI Vd.2D, #0
constexpr std::uint32_t kMoviOnes_2D = 0x6F07E7E0; // MOVI Vd.2D, #0xFFFFFFFFFFFFFFFF
// Element forms: imm5 (bits 16-20) names the S lane, imm4 (bits 11-14) the
// source lane of INS.
constexpr std::uint32_t kDupElement_4S = 0x4E000400; // DUP Vd.4S, Vn.S[i]
constexpr std::uint32_t kInsElement_S = 0x6E000400;  // INS Vd.S[i], Vn.S[j]
constexpr std::uint32_t kUmov_S = 0x0E003C00;        // UMOV Wd, Vn.S[i]
// EXT Vd.16B, Vn.16B, Vm.16B, #index (bits 11-14).
constexpr std::uint32_t kExt_16B = 0x6E000000;
// Shifts by immediate, immh:immb in bits 16-22: SHL takes 32 + shift,
// SSHR and USHR 64 - shift.
constexpr std::uint32_t kShl_4S = 0x4F005400, kSshr_4S = 0x4F000400, kUshr_4S = 0x6F000400;
// Loads and stores, unsigned scaled offset (imm12 bits 10-21), by access
// size: S (4 bytes), D (8), Q (16); X: 64-bit integer register.
constexpr std::uint32_t kStrS = 0xBD000000, kLdrS = 0xBD400000;
constexpr std::uint32_t kStrD = 0xFD000000, kLdrD = 0xFD400000;
constexpr std::uint32_t kStrQ = 0x3D800000, kLdrQ = 0x3DC00000;
constexpr std::uint32_t kLdrX = 0xF9400000;
// Loads and stores, register offset (Rm bits 16-20): [Xn, Wm, UXTW] and
// [Xn, Xm, LSL #size].
constexpr std::uint32_t kStrS_Uxtw = 0xBC204800, kLdrS_Uxtw = 0xBC604800;
constexpr std::uint32_t kStrD_Uxtw = 0xFC204800, kLdrD_Uxtw = 0xFC604800;
constexpr std::uint32_t kStrQ_Uxtw = 0x3CA04800, kLdrQ_Uxtw = 0x3CE04800;
constexpr std::uint32_t kLdrB_Uxtw = 0x3C604800;
constexpr std::uint32_t kLdrH_Lsl = 0x7C607800, kLdrS_Lsl = 0xBC607800, kLdrD_Lsl = 0xFC607800,
                        kLdrQ_Lsl = 0x3CE07800;
// Integer: MOVZ Xd, #imm16; MOVK Xd, #imm16, LSL #16; ADD and SUB Xd, Xn,
// #imm12 (LSL #12 variants).
constexpr std::uint32_t kMovz_X = 0xD2800000;
constexpr std::uint32_t kMovkLsl16_X = 0xF2A00000;
constexpr std::uint32_t kAddImm_X = 0x91000000, kSubImm_X = 0xD1000000;
constexpr std::uint32_t kAddImmLsl12_X = 0x91400000, kSubImmLsl12_X = 0xD1400000;
// Branches.
constexpr std::uint32_t kCbnz_W = 0x35000000; // imm19 in bits 5-23
constexpr std::uint32_t kB = 0x14000000;      // imm26 in bits 0-25
constexpr std::uint32_t kRet = 0xD65F03C0;
} // namespace Arm64Op

// Fixed integer registers; 31 is sp in address bases.
namespace Arm64Reg {
constexpr unsigned kX0 = 0, kX1 = 1, kX2 = 2, kX9 = 9, kX10 = 10, kX11 = 11, kX12 = 12, kX13 = 13, kSp = 31;
} // namespace Arm64Reg
