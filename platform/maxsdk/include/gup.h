// Global utility plug-ins: objects the host starts once per session.
#pragma once

#include "ioapi.h"
#include "maxtypes.h"

constexpr DWORD GUPRESULT_KEEP = 0x00;
constexpr DWORD GUPRESULT_NOKEEP = 0x01;
// Contains the NOKEEP bit, so a bit test for NOKEEP also matches this value.
constexpr DWORD GUPRESULT_ABORT = 0x03;

class MAXSDK_API GUP {
public:
    virtual ~GUP() = default;
    virtual DWORD Start() = 0;
    virtual void Stop() = 0;
    virtual DWORD_PTR Control(DWORD) { return 0; }
    // This default needs an object made with new; it is gone when the call returns.
    virtual void DeleteThis() { delete this; }
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }
};
