/*
 * Tests CFData conversions between QByteArray, MemoryBlock and the system data object, keeping the
 * byte length and any zero bytes. They also check that empty input makes no object while an empty
 * mutable object reads as empty.
 */
#include "platform/cfdata.h"
#include "platform/cfstring.h"

#include "framework/exceptions.h"
#include "framework/memoryblock.h"

#include <gtest/gtest.h>

TEST(CFData, BytesGoInAndComeBackAsTheyAre)
{
    struct Case
    {
        QByteArray bytes;
        CFIndex length;
    };
    const Case cases[] = {
        {QByteArray("abc"), 3},
        {QStringLiteral("caf\u00E9").toUtf8(), 5}, // byte length, not character count
        {QByteArray("\x00\x01\x00\xFF", 4), 4},    // zero bytes are content
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        CFData data(c.bytes);
        EXPECT_EQ(CFDataGetLength(data.dataRef()), c.length);
        EXPECT_EQ(data.StringValue(), c.bytes);
        const std::shared_ptr<MemoryBlock> block = data.MemoryBlock();
        EXPECT_EQ(block->Size(), c.length);
        EXPECT_EQ(block->bytes(), c.bytes);
        EXPECT_EQ(CFData(block).StringValue(), c.bytes);
    }
}

TEST(CFData, EmptyInputMakesNoObjectAndEmptyDataReadsEmpty)
{
    // An empty QByteArray or a null block gives no handle, yet MemoryBlock on a nil CFData still
    // returns an empty block rather than nil.
    EXPECT_EQ(CFData(QByteArray()).Handle(), nullptr);
    EXPECT_EQ(CFData(std::shared_ptr<MemoryBlock>()).Handle(), nullptr);
    const std::shared_ptr<CFData> empty = CFData::CreateMutable(0, nullptr);
    ASSERT_NE(empty->Handle(), nullptr);
    EXPECT_EQ(empty->StringValue(), QByteArray());
    EXPECT_EQ(empty->MemoryBlock()->Size(), 0);
    EXPECT_EQ(CFData(nullptr, false).MemoryBlock()->Size(), 0);
}

TEST(CFData, FactoriesFollowTheRetainFlag)
{
    EXPECT_EQ(CFData::Create(nullptr, true), nullptr);
    EXPECT_EQ(CFData::ConvertToString(nullptr, false), QByteArray());
    EXPECT_THROW(CFData::CreateWithMemoryBlock(nullptr), NilObjectException);
    const auto block = std::make_shared<MemoryBlock>(QByteArray("\x41\x42", 2));
    const std::shared_ptr<CFData> made = CFData::CreateWithMemoryBlock(block);
    EXPECT_EQ(made->RetainCount(), 1);
    // This extra reference is the one ConvertToString consumes with retain false, which leaves the
    // wrapper's count at 1.
    CFRetain(made->Handle());
    EXPECT_EQ(CFData::ConvertToString(made->Handle(), false), QByteArray("AB"));
    EXPECT_EQ(made->RetainCount(), 1);
}

TEST(CFData, AnotherTypeReadsAsNoBytes)
{
    CFString text("abc");
    EXPECT_EQ(CFData::ConvertToString(text.Handle(), true), QByteArray());
}
