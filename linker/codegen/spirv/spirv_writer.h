// Writes one pixel program as a SPIR-V 1.2 module holding one fragment
// shader, behind the shader blob header and a sub-header. Registers become
// SSA values tracked per temporary and spilled to function variables at
// every control-flow point, and so does the output value once control flow
// changes it; function variables that are never loaded back are dropped at
// the end.
//
// Ids 1 to 46 are fixed (28 and 42 are never defined; 35, 36 and 46 exist
// only with a uniform block); the allocator hands out the rest.
#pragma once

#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/shader/shader_writer_frame.h"
#include "linker/codegen/spirv/spirv_module.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class ImageCursor;
struct IrInstruction;
struct IrProgram;

class SpirvWriter {
public:
    // Fixed ids.
    enum FixedId : std::uint32_t {
        kVoid = 1,
        kFloat = 2,
        kFloatFunctionPointer = 3,
        kFloatUniformPointer = 4,
        kVec2 = 5,
        kVec4 = 11,
        kVec4FunctionPointer = 12,
        kUint = 14,
        kUvec4 = 23,
        kUvec4FunctionPointer = 24,
        kBool = 26,
        kBoolFunctionPointer = 27,
        kMainType = 29,
        kImage = 30,
        kImagePointer = 31,
        kSampler = 32,
        kSamplerPointer = 33,
        kSampledImage = 34,
        kUniformBlock = 35,
        kUniformBlockPointer = 36,
        kCoordinatePointer = 37,
        kOutputPointer = 38,
        kMain = 39,
        kMainLabel = 40,
        kOutput = 41,
        kCoordinate = 43,
        kCoordinateInput = 44,
        kGlslStd450 = 45,
        kUniforms = 46,
        kFirstFreeId = 47,
    };
    static constexpr std::uint32_t kSubHeaderMagic = 0x44594E53; // "SNYD"
    static constexpr std::uint32_t kModuleOffset = 60;

    SpirvWriter(const void* target, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program);

    void emit(const IrInstruction& instruction);
    void finish();

private:
    struct Value {
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t id = 0;
    };
    struct Temporary {
        // Function variables by type code 1 to 3; 0 while none.
        std::uint32_t variable[4] = {};
        bool loaded[4] = {};
        Value value;
        bool valid = false;
        // The type of the last value set (0: none yet).
        std::uint32_t writtenType = 0;
    };
    struct Member {
        std::uint32_t offset;
        std::uint32_t type;
        std::uint32_t count;
    };
    struct Loop {
        std::uint32_t header;
        std::uint32_t merge;
        std::uint32_t continueTarget;
    };

    void layOutUniforms();
    void writeModuleHead();
    void scanConstants();

    std::uint32_t typeId(std::uint32_t type, std::uint32_t count);
    std::uint32_t boolVectorType(std::uint32_t count);
    std::uint32_t scalarConstant(std::uint32_t type, std::uint32_t word);
    std::uint32_t floatConstant(std::uint32_t bits);
    std::uint32_t uintConstant(std::uint32_t value);
    // A constant of type and count whose lanes are the words.
    Value constantValue(std::uint32_t type, std::uint32_t count, const std::uint32_t* words);
    Value replicatedConstant(std::uint32_t type, std::uint32_t count, std::uint32_t word);

    std::uint32_t instruction(std::uint32_t opcode, std::uint32_t resultType, std::initializer_list<std::uint32_t> operands);
    void statement(std::uint32_t opcode, std::initializer_list<std::uint32_t> operands);
    std::uint32_t label();
    void startBlock(std::uint32_t id);

    std::uint32_t functionVariable(std::uint32_t temporary, std::uint32_t type);
    Value readRegister(std::uint32_t temporary, std::uint32_t type);
    void setRegister(std::uint32_t temporary, const Value& value);
    void flush();
    // The current output value, loaded from its variable after a flush.
    Value currentOutput();

    // Operand k of the instruction under type at count (0: its own count),
    // through swizzle.
    Value operand(const IrInstruction& instruction, unsigned k, std::uint32_t type, std::uint32_t count,
                  std::uint32_t swizzle = 0xE4);
    Value loaded(const IrInstruction& load, std::uint32_t type, std::uint32_t count, std::uint32_t swizzle);
    Value member(std::uint32_t index);
    Value resize(const Value& value, std::uint32_t count, std::uint32_t swizzle = 0xE4);
    Value lane(const Value& value, std::uint32_t index);
    Value coerce(const Value& value, std::uint32_t type);

    void writeStore(const IrInstruction& instruction);
    Value writeSample(const IrInstruction& instruction);
    std::uint32_t samplerVariable(std::uint32_t state);
    Loop& loop(std::uint32_t key);

    ImageCursor& cursor_;
    IrProgram& program_;
    SpirvModule module_;
    ShaderWriterFrame frame_;
    // Member number of the first slot of kinds 5, 6, 7, 8.
    std::uint32_t sectionBase_[4] = {};
    std::vector<Member> members_;
    std::uint32_t blockSize_ = 0;
    bool hasUniforms_ = false;

    std::vector<Temporary> temporaries_;
    // OpConstantNull of vec4, uvec4 and bool by type code; 0 while none.
    std::uint32_t nullConstants_[4] = {};
    std::vector<std::uint32_t> textureVariables_;
    std::uint32_t samplerVariables_[4] = {};
    std::unordered_map<std::uint32_t, std::uint32_t> floatConstants_;
    std::unordered_map<std::uint32_t, std::uint32_t> uintConstants_;
    std::map<std::vector<std::uint32_t>, std::uint32_t> compositeConstants_;
    std::uint32_t boolConstants_[2] = {};
    std::uint32_t boolVectorTypes_[5] = {};
    std::map<std::uint32_t, Loop> loops_;
    Value output_;
    std::uint32_t outputMask_ = 0;
    // A value of the entry block is seen from every later block. Once a
    // store outside it changes the output, the output lives in a function
    // variable like a temporary: stored with the entry value where the entry
    // block ends (entryEnd_, a word offset of the body), stored again at each
    // flush after a change, loaded again after a flush.
    bool inEntryBlock_ = true;
    std::size_t entryEnd_ = 0;
    std::uint32_t outputVariable_ = 0;
    bool outputValid_ = true;
    bool outputChanged_ = false;
};
