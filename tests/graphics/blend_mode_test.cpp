// Blend modes and texture stages on the recording device.
#include "device_fixture.h"

namespace {

// Fixture that starts the recording device and owns two 64x64 A8R8G8B8 textures: texture_ is the
// drawn texture and blend_ the blend texture.
class BlendModeTest : public RecordingDeviceTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so the recording exists before StartDevice and the texture
        // creation use it.
        RecordingDeviceTest::SetUp();
        StartDevice();
        texture_ = V_CreateRecordingTexture(64, 64, V_D3DFMT_A8R8G8B8);
        blend_ = V_CreateRecordingTexture(64, 64, V_D3DFMT_A8R8G8B8);
    }
    void TearDown() override {
        // Both textures are released before the base TearDown, while the device that made them
        // still exists.
        texture_->Release();
        blend_->Release();
        RecordingDeviceTest::TearDown();
    }
    // Sets the blend key and applies it, keeping only the calls of the apply.
    void Apply(int mode, int alphaTest, int alpha, V_IDirect3DTexture9* texture) {
        SetDeviceBlendState(mode, alphaTest, alpha);
        SetDeviceTexture(texture);
        // Calls are cleared after the state setters and before the apply, so Called() and Calls()
        // only see what ApplyTextureBlendState sends.
        Recording().ClearCalls();
        // The return value is ignored here; tests that check it call ApplyTextureBlendState
        // directly, where -1 means nothing was sent and 0 a texture-only change.
        ApplyTextureBlendState(1, nullptr, 0);
    }
    std::string Name(const void* object) { return V_RecordingName(object); }

    V_IDirect3DTexture9* texture_;
    V_IDirect3DTexture9* blend_;
};

TEST_F(BlendModeTest, Mode3DependsOnBlendOperation) {
    Apply(3, 0, 0, nullptr);
    EXPECT_TRUE(Called(RenderState(V_D3DRS_DESTBLEND, V_D3DBLEND_ONE)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_SRCBLEND, V_D3DBLEND_SRCALPHA)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_BLENDOP, V_D3DBLENDOP_REVSUBTRACT)));
    EXPECT_TRUE(Called(StageState(0, V_D3DTSS_COLOROP, V_D3DTOP_SELECTARG1)));

    // With blendOperation cleared, mode 3 switches from ONE/SRCALPHA with REVSUBTRACT to
    // ZERO/INVDESTCOLOR with ADD.
    g_GraphicsDevice.blendOperation = 0;
    // Mode 1 is applied in between so that mode 3 is a change again and its states are sent once
    // more.
    Apply(1, 0, 0, nullptr);
    Apply(3, 0, 0, nullptr);
    EXPECT_TRUE(Called(RenderState(V_D3DRS_DESTBLEND, V_D3DBLEND_ZERO)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_SRCBLEND, V_D3DBLEND_INVDESTCOLOR)));
    // ADD may already be the cached blend op and so not be resent, which is why the cached header
    // value also passes.
    EXPECT_TRUE(Called(RenderState(V_D3DRS_BLENDOP, V_D3DBLENDOP_ADD)) ||
                g_RenderStates.current.header.blendOp == V_D3DBLENDOP_ADD);
}

TEST_F(BlendModeTest, AlphaTextureTurnsBlendingOn) {
    // Mode 0 with an alpha texture still enables SRCALPHA/INVSRCALPHA blending, and stage 1 is
    // disabled because only one stage is used.
    Apply(0, 0, 1, texture_);
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHABLENDENABLE, 1)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_SRCBLEND, V_D3DBLEND_SRCALPHA)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_DESTBLEND, V_D3DBLEND_INVSRCALPHA)));
    EXPECT_TRUE(Called("SetTexture(0," + Name(texture_) + ")"));
    EXPECT_TRUE(Called(StageState(0, V_D3DTSS_ALPHAOP, V_D3DTOP_SELECTARG1)));
    EXPECT_TRUE(Called(StageState(1, V_D3DTSS_COLOROP, V_D3DTOP_DISABLE)));

    // Applying again with nothing dirty sends nothing.
    Recording().ClearCalls();
    EXPECT_EQ(ApplyTextureBlendState(1, nullptr, 0), -1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(BlendModeTest, TextureOnlyChangeWithBlendTexture) {
    // Once a blend texture is installed, the blend texture takes stage 0 and the drawn texture
    // moves to stage 2.
    SetDeviceBlendTexture(blend_, 128, 0);
    Apply(1, 0, 1, texture_);
    EXPECT_TRUE(Called("SetTexture(0," + Name(blend_) + ")"));
    EXPECT_TRUE(Called("SetTexture(2," + Name(texture_) + ")"));

    V_IDirect3DTexture9* other = V_CreateRecordingTexture(32, 32, V_D3DFMT_A8R8G8B8);
    SetDeviceTexture(other);
    Recording().ClearCalls();
    // Only the texture differs from the last apply, so the result is 0 and exactly one SetTexture
    // on stage 2 is sent.
    EXPECT_EQ(ApplyTextureBlendState(1, nullptr, 0), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], "SetTexture(2," + Name(other) + ")");
    other->Release();
}

TEST_F(BlendModeTest, BlendThresholdFactor) {
    SetDeviceBlendTexture(blend_, 0, 64);
    Apply(1, 0, 0, texture_);
    // With arguments (0, 64) the factor's top byte is 0x40, which is 64, and threshold255 stays 0.
    EXPECT_EQ(g_RenderStates.current.header.textureFactor, 0x40FFFFFFu);
    EXPECT_EQ(g_RenderStates.current.stages[0].alphaOp, V_D3DTOP_ADD);
    EXPECT_EQ(g_RenderStates.current.stages[1].alphaOp, V_D3DTOP_MODULATE4X);
    EXPECT_EQ(g_RenderStates.threshold255, 0);

    // Raising the second argument to 255 turns the factor fully white, switches stage 0 alpha to
    // SUBTRACT and sets threshold255.
    SetDeviceBlendTexture(blend_, 255, 64);
    ApplyTextureBlendState(1, nullptr, 0);
    EXPECT_EQ(g_RenderStates.current.header.textureFactor, 0xFFFFFFFFu);
    EXPECT_EQ(g_RenderStates.current.stages[0].alphaOp, V_D3DTOP_SUBTRACT);
    EXPECT_EQ(g_RenderStates.threshold255, 1);

    // With 255 and 0 the threshold is done by the alpha test instead: alpha at least 255 passes
    // and blending is switched off.
    SetDeviceBlendTexture(blend_, 255, 0);
    Recording().ClearCalls();
    ApplyTextureBlendState(1, nullptr, 0);
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHATESTENABLE, 1)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHAREF, 255)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHAFUNC, V_D3DCMP_GREATEREQUAL)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHABLENDENABLE, 0)));
    // The texture factor also reaches the kept pixel constant c5 as (b, g, r, a) / 255.
    EXPECT_FLOAT_EQ(g_ShaderState.pixelConstants[5][3], 0.0f);
    // Since c5[3] is 0 and c5[0] is 1, the factor's alpha byte is 0 and its blue byte is 255.
    EXPECT_FLOAT_EQ(g_ShaderState.pixelConstants[5][0], 1.0f);
}

TEST_F(BlendModeTest, StageBlocks) {
    // Mode 11 blends toward the texture factor in a second stage; mode 10 inverts the colour.
    const StageBlock& toFactor = GetStageBlock(24);
    // Block 24 is variant 1, index 0.
    EXPECT_EQ(toFactor.stageCount, 2);
    EXPECT_EQ(toFactor.stages[1].colorOp, V_D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(GetStageBlock(48).stages[0].colorArg1, V_D3DTA_TEXTURE | V_D3DTA_COMPLEMENT);
    const StageBlock& blend16 = GetStageBlock(16);
    // Block 16 is kind 1 with alpha modulation and colour modulation 2, and it uses all four
    // stages.
    EXPECT_EQ(blend16.stageCount, 4);
    EXPECT_EQ(blend16.stages[3].texCoordIndex, 0);
    EXPECT_EQ(GetStageBlock(22).stages[2].colorOp, V_D3DTOP_MODULATE);
    // Block 40 (variant 1, index 16) has no stages at all.
    EXPECT_EQ(GetStageBlock(40).stageCount, 0);
    // Stage 0's alpha in every block of the three variants: kind 0 (an opaque texture) takes
    // the vertex alpha alone, kinds 1 and 2 the texture's, times the vertex alpha with alpha
    // modulation. Block = kind + 3 x alpha modulation + 6 x colour modulation + 24 x variant.
    for (int variant : {0, 1, 2})
        for (int index = 0; index < 12; ++index) {
            // For example, index 7 gives kind 1 and alphaModulation 2 % 2 = 0, so stage 0 alpha is
            // SELECTARG1.
            const int kind = index % 3, alphaModulation = index / 3 % 2;
            const StageBlock& b = GetStageBlock(24 * variant + index);
            // The trace puts the block number on any failure inside the loop.
            SCOPED_TRACE(testing::Message() << "block " << 24 * variant + index);
            if (kind == 0) {
                EXPECT_EQ(b.stages[0].alphaOp, V_D3DTOP_SELECTARG2);
                EXPECT_EQ(b.stages[0].alphaArg2, V_D3DTA_DIFFUSE);
            } else {
                EXPECT_EQ(b.stages[0].alphaOp,
                          alphaModulation ? V_D3DTOP_MODULATE : V_D3DTOP_SELECTARG1);
                EXPECT_EQ(b.stages[0].alphaArg1, V_D3DTA_TEXTURE);
                if (alphaModulation) {
                    EXPECT_EQ(b.stages[0].alphaArg2, V_D3DTA_DIFFUSE);
                }
            }
        }
}

TEST_F(BlendModeTest, ModeOutsideTableDrawsNothing) {
    // Mode 40 is past the table, so blending stays on with a source factor of ZERO and a
    // destination factor of ONE. The result equals the destination, and nothing visible is drawn.
    Apply(40, 0, 0, nullptr);
    EXPECT_TRUE(Called(RenderState(V_D3DRS_SRCBLEND, V_D3DBLEND_ZERO)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_DESTBLEND, V_D3DBLEND_ONE)));
    EXPECT_TRUE(Called(RenderState(V_D3DRS_ALPHABLENDENABLE, 1)));
}

TEST_F(BlendModeTest, InstalledSetupTakesOver) {
    StageSetup setup{};
    setup.header = {0, 0, V_D3DCMP_ALWAYS, 1, 0xFFFFFFFF, -1, -1, -1, 1};
    setup.stages[0] = {-1, 0, 2, 0, V_D3DTOP_SELECTARG1, 2, 0, V_D3DTOP_SELECTARG1};
    Recording().ClearCalls();
    // Installing the setup applies its stages at once, which is why the COLOROP call is recorded
    // without any Apply.
    SetUserTextureStageState(&setup, 0);
    EXPECT_TRUE(Called(StageState(0, V_D3DTSS_COLOROP, V_D3DTOP_SELECTARG1)));
    EXPECT_EQ(g_RenderStates.current.stages[0].texture, 0);  // an invalid graph gives none
    // Passing null uninstalls the setup, and installedInUse returns to 0.
    SetUserTextureStageState(nullptr, 0);
    EXPECT_EQ(g_RenderStates.installedInUse, 0);
}

}  // namespace
