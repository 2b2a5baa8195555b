#pragma once
// The virtual computer as the shipped settings make it: 1000 bytes of memory,
// an 80 x 72 screen and the processor description data/Pupils.cpu.

#include <gtest/gtest.h>

#include "Tarnivo/uComputer.h"

inline void SetUpShippedMachine()
{
    ResetProcessorDescription();
    SetMonitorSize(80, 72);
    ASSERT_EQ(ResizeMemory(1000), Ok);
    ASSERT_EQ(LoadCPUSettings(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Pupils.cpu")), Ok);
    ClearRegisters();
}

// The value of the register called Name.
[[nodiscard]] inline quint64 RegisterValue(const char *Name)
{
    return Registers[size_t(RegWithNameIndex(QString::fromLatin1(Name)).RegIndex)];
}
