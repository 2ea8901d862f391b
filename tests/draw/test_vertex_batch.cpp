// The vertex batch and the device builders on the recording device.
#include <array>
#include <cmath>
#include <cstring>

#include "draw_fixture.h"

namespace {

// Views the batch's second array as textured vertices and the first as plain ones. Each pointer
// stays fixed across flushes, so tests read it after drawing.
const Vertex2DTex* TexVertices() {
    return reinterpret_cast<const Vertex2DTex*>(g_VertexBatch.arrays[1]);
}
const Vertex2D* PlainVertices() {
    return reinterpret_cast<const Vertex2D*>(g_VertexBatch.arrays[0]);
}

TEST_F(DrawTest, SameDrawsShareOneBatchWithNoStateBetween) {
    StartGraphics(true);
    int graph = MakeGraph(32, 32);
    ASSERT_GE(graph, 0);
    // The first draw installs its states and vertices. The call log is cleared only afterwards, so
    // the second, identical draw must add vertices without sending any call.
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    Recording().ClearCalls();
    ASSERT_EQ(DrawGraphAt(40, 0, graph, 1), 0);
    EXPECT_TRUE(Recording().calls.empty()) << Recording().calls.front();
    FlushVertexBatch();
    // Primitive type 4 (triangle list), 4 triangles from two quads, vertex stride 28.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(4,4,28)"});
}

TEST_F(DrawTest, TilesFillTheArrayAndSplitIntoTwoCalls) {
    StartGraphics(true);
    int graph = MakeGraph(16, 16);
    // A first draw and flush set the states, so the record below holds only the draw calls.
    DrawGraphAt(0, 0, graph, 0);
    FlushVertexBatch();
    Recording().ClearCalls();
    for (int i = 0; i < 390; ++i) ASSERT_EQ(DrawGraphAt(i % 40 * 16, i / 40 * 16, graph, 0), 0);
    FlushVertexBatch();
    EXPECT_EQ(Draws(),
              (std::vector<std::string>{"DrawPrimitiveUP(4,778,28)", "DrawPrimitiveUP(4,2,28)"}));
}

TEST_F(DrawTest, GridStripIndicesAndBadSizes) {
    StartGraphics(true);
    Vertex2DTex grid[64] = {};
    EXPECT_EQ(DrawVertexGridStrip(8, grid, 8), 0);
    EXPECT_EQ(Recording().CallsStartingWith("DrawIndexedPrimitiveUP"),
              std::vector<std::string>{"DrawIndexedPrimitiveUP(5,0,64,122,101,28)"});
    Recording().ClearCalls();
    // A single row or column, or 600 rows, is refused before anything reaches the device.
    EXPECT_EQ(DrawVertexGridStrip(1, grid, 8), -1);
    EXPECT_EQ(DrawVertexGridStrip(8, grid, 1), -1);
    EXPECT_EQ(DrawVertexGridStrip(600, grid, 2), -1);
    EXPECT_TRUE(Recording().CallsStartingWith("DrawIndexedPrimitiveUP").empty());
}

TEST_F(DrawTest, WholeGraphVerticesAndLeftEdgeClipping) {
    StartGraphics(true);
    int graph = MakeGraph(100, 50);
    ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    ASSERT_EQ(g_VertexBatch.count, 6);
    const Vertex2DTex* v = TexVertices();
    // Corners are shifted by half a pixel: (10, 20) becomes (9.5, 19.5), and the far corner 10 +
    // 100 - 0.5 = 109.5, 20 + 50 - 0.5 = 69.5.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[0].y, 19.5f);
    EXPECT_FLOAT_EQ(v[3].x, 109.5f);
    EXPECT_FLOAT_EQ(v[3].y, 69.5f);
    // Six vertices make two triangles. The fifth repeats the third and the sixth the second.
    EXPECT_FLOAT_EQ(v[4].x, v[2].x);
    EXPECT_FLOAT_EQ(v[5].y, v[1].y);
    EXPECT_FLOAT_EQ(v[0].z, 0.2f);
    float u0 = v[0].u;
    FlushVertexBatch();

    // At x = -10 the left edge would sit at -10.5, so it is clipped to 0, and u advances by the
    // 10.5 pixels cut off. The right edge is -10 + 100 - 0.5 = 89.5.
    ASSERT_EQ(DrawGraphAt(-10, 20, graph, 0), 0);
    const GraphRecord* record = GetGraphRecord(graph);
    float textureWidth = static_cast<float>(record->pieces[0].piece->textureWidth);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[2].x, 0.0f);
    EXPECT_NEAR(v[0].u, u0 + 10.5f / textureWidth, 1e-6);
    EXPECT_FLOAT_EQ(v[1].x, 89.5f);
}

TEST_F(DrawTest, StretchedReversedMirrorsAndRotatedSnaps) {
    StartGraphics(true);
    int graph = MakeGraph(100, 50);
    // With x1 = 100 and x2 = 0 the quad runs right to left, 99.5 to -0.5, while u still rises,
    // mirroring the image.
    ASSERT_EQ(DrawGraphStretched(100, 0, 0, 50, graph, 0), 0);
    const Vertex2DTex* v = TexVertices();
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[1].x, -0.5f);
    EXPECT_LT(v[0].u, v[1].u);  // the image's left edge lands on the right
    // Zero width (5 to 5) is refused.
    EXPECT_EQ(DrawGraphStretched(5, 5, 5, 50, graph, 0), -1);
    FlushVertexBatch();

    int odd = MakeGraph(31, 31);
    const double quarter = 3.14159265358979323846 / 2;
    // A 31 x 31 graph turned a quarter, at a centre of 100.5 or 100, has every vertex at a .5
    // fraction, so its texels land on whole pixels.
    ASSERT_EQ(DrawGraphRotatedF(100.5f, 100.5f, 1.0, quarter, odd, 0, 0), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x - std::floor(v[i].x), 0.5, 1e-3) << i;
        EXPECT_NEAR(v[i].y - std::floor(v[i].y), 0.5, 1e-3) << i;
    }
    FlushVertexBatch();
    ASSERT_EQ(DrawGraphRotated(100, 100, 1.0, quarter, odd, 0, 0), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i].x - std::floor(v[i].x), 0.5, 1e-3) << i;
    FlushVertexBatch();
    // Scale 0 is refused.
    EXPECT_EQ(DrawGraphRotated(100, 100, 0.0, 0.0, odd, 0, 0), -1);
}

TEST_F(DrawTest, ShapesJoinTheBatchUntilThePrimitiveChanges) {
    StartGraphics(true);
    ASSERT_EQ(DrawBoxShape(0, 0, 10, 10, GetScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(DrawBoxShape(0, 0, 10, 10, GetScreenColor(255, 0, 0), 0), 0);
    // Both boxes share one untextured batch of 30 vertices, and nothing is drawn yet.
    EXPECT_EQ(g_VertexBatch.count, 30);
    EXPECT_TRUE(Draws().empty());
    ASSERT_EQ(DrawLineShape(0, 5, 10, 5, GetScreenColor(255, 255, 255), 1), 0);
    // The line needs another primitive type, so the 30 box vertices are drawn first as 10
    // triangles with stride 20.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(4,10,20)"});
    const Vertex2D* v = PlainVertices();
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    // The line ending at x = 10 is stored ending at 9.9, with full-alpha white as its colour.
    EXPECT_FLOAT_EQ(v[1].x, 9.9f);
    EXPECT_FLOAT_EQ(v[1].y, 5.0f);
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
    // Zero-length lines, at widths 1 and 4, are accepted.
    EXPECT_EQ(DrawLineShape(3, 3, 3, 3, 0, 1), 0);
    EXPECT_EQ(DrawLineShape(3, 3, 3, 3, 0, 4), 0);
    // A filled box wholly outside the draw area adds nothing.
    int before = g_VertexBatch.count;
    EXPECT_EQ(FillBox(700, 10, 800, 20, 0), 0);
    EXPECT_EQ(g_VertexBatch.count, before);
}

TEST_F(DrawTest, QuitFlagEmptiesTheBatchWithoutDrawing) {
    StartGraphics(true);
    FillBox(0, 0, 10, 10, 0);
    // With the quit flag set, a flush discards the queued vertices and sends no draw.
    g_Window.quit = 1;
    EXPECT_EQ(FlushVertexBatch(), 0);
    g_Window.quit = 0;
    EXPECT_EQ(g_VertexBatch.count, 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DrawTest, OverflowAndTypeChangeDrawNothingWhenQuittingOrSuppressed) {
    StartGraphics(true);
    int graph = MakeGraph(16, 16);
    // Round 0 sets the quit flag and round 1 the threshold255 state. Either way neither the array
    // overflow nor the type change may draw, and only the box's 6 vertices remain queued. Both
    // flags are cleared before the final flush, which draws those 2 triangles.
    for (int round = 0; round < 2; ++round) {
        DrawGraphAt(0, 0, graph, 0);
        FlushVertexBatch();
        Recording().ClearCalls();
        (round == 0 ? g_Window.quit : g_RenderStates.threshold255) = 1;
        // 390 tiles overflow the textured array once; a box after them changes the type.
        for (int i = 0; i < 390; ++i) DrawGraphAt(i % 40 * 16, i / 40 * 16, graph, 0);
        FillBox(0, 0, 10, 10, 0);
        EXPECT_TRUE(Draws().empty()) << round;
        EXPECT_EQ(g_VertexBatch.count, 6) << round;
        g_Window.quit = 0;
        g_RenderStates.threshold255 = 0;
    }
    FlushVertexBatch();
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(4,2,20)"});
}

TEST_F(DrawTest, ModulationFollowsBlendModeAndBrightness) {
    StartGraphics(true);
    int graph = MakeGraph(8, 8);
    DrawGraphAt(0, 0, graph, 1);
    // By default, with blend mode 0 and white brightness, neither colour nor alpha is modulated.
    EXPECT_EQ(g_RenderStates.colorModulation, 0);
    EXPECT_EQ(g_RenderStates.alphaModulation, 0);
    SetBlendMode(1, 128);
    DrawGraphAt(0, 0, graph, 1);
    EXPECT_EQ(g_RenderStates.alphaModulation, 1);
    // Blend mode 1 at 128 modulates alpha, carrying 128 in the vertex colour's top byte.
    EXPECT_EQ(TexVertices()[0].diffuse >> 24, 128u);
    SetBlendMode(0, 128);
    SetDrawBrightness(255, 128, 255);
    DrawGraphAt(0, 0, graph, 1);
    EXPECT_EQ(g_RenderStates.colorModulation, 1);
    EXPECT_EQ(g_RenderStates.alphaModulation, 0);
    // Brightness that is not white modulates colour. Mode 0 keeps the vertex alpha at 255.
    EXPECT_EQ(TexVertices()[0].diffuse >> 24, 255u);

    // Stage 0 on the device for each mode and kind of graph: a graph drawn without trans, or
    // with neither an alpha channel nor an alpha test, takes its alpha from the vertex colour
    // alone; the others from the texture, times the vertex alpha in every mode but 0. Colour
    // from the texture (inverted in mode 10), times the vertex colour when the bright colour is
    // not white; mode 11 blends toward the texture factor in stage 1.
    SetUseAlphaTestFlag(0);
    const int plain = MakeGraph(8, 8);
    SetUseAlphaTestFlag(1);
    const int tested = MakeGraph(8, 8);
    SetMakeGraphAlphaFlag(1);
    const int alpha = MakeGraph(8, 8);
    SetMakeGraphAlphaFlag(0);
    // Sends every stage value, so each query below finds a recorded value even if the draw changes
    // nothing.
    ASSERT_EQ(RestoreDrawStates(), 0);  // every stage value on record
    // Returns the last value sent for that stage and state type, parsed from the recorded call, or
    // -1 if none was sent.
    auto held = [](int stage, uint32_t type) {
        const std::string prefix =
            "SetTextureStageState(" + std::to_string(stage) + "," + std::to_string(type) + ",";
        const auto sent = Recording().CallsStartingWith(prefix);
        return sent.empty() ? -1L : std::stol(sent.back().substr(prefix.size()));
    };
    for (int bright : {255, 128})
        for (int mode = 0; mode <= 12; ++mode) {
            SetDrawBrightness(255, bright, 255);
            SetBlendMode(mode, 128);
            for (int graph : {plain, tested, alpha})
                for (int trans : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "bright " << bright << " mode " << mode
                                                    << " graph " << graph << " trans " << trans);
                    ASSERT_EQ(DrawGraphAt(0, 0, graph, trans), 0);
                    // Only a trans draw of a graph with an alpha test or an alpha channel takes
                    // alpha from the texture.
                    const bool fromTexture = trans == 1 && graph != plain;
                    const long texture =
                        V_D3DTA_TEXTURE | (mode == 10 ? long{V_D3DTA_COMPLEMENT} : 0L);
                    if (!fromTexture) {
                        EXPECT_EQ(held(0, V_D3DTSS_ALPHAOP), V_D3DTOP_SELECTARG2);
                        EXPECT_EQ(held(0, V_D3DTSS_ALPHAARG2), V_D3DTA_DIFFUSE);
                    } else {
                        EXPECT_EQ(held(0, V_D3DTSS_ALPHAOP),
                                  mode == 0 ? V_D3DTOP_SELECTARG1 : V_D3DTOP_MODULATE);
                        EXPECT_EQ(held(0, V_D3DTSS_ALPHAARG1), V_D3DTA_TEXTURE);
                        if (mode != 0) {
                            EXPECT_EQ(held(0, V_D3DTSS_ALPHAARG2), V_D3DTA_DIFFUSE);
                        }
                    }
                    EXPECT_EQ(held(0, V_D3DTSS_COLOROP),
                              bright == 255 ? V_D3DTOP_SELECTARG1 : V_D3DTOP_MODULATE);
                    EXPECT_EQ(held(0, V_D3DTSS_COLORARG1), texture);
                    if (bright != 255) {
                        EXPECT_EQ(held(0, V_D3DTSS_COLORARG2), V_D3DTA_DIFFUSE);
                    }
                    EXPECT_EQ(held(0, V_D3DTSS_TEXCOORDINDEX), 0);
                    EXPECT_EQ(held(1, V_D3DTSS_COLOROP),
                              mode == 11 ? V_D3DTOP_BLENDCURRENTALPHA : V_D3DTOP_DISABLE);
                }
            // Untextured: alpha and colour from the vertex colour (inverted in mode 10, toward
            // the texture factor in mode 11), one stage.
            SCOPED_TRACE(testing::Message() << "box, bright " << bright << " mode " << mode);
            ASSERT_EQ(FillBox(0, 0, 4, 4, 0), 0);
            EXPECT_EQ(held(0, V_D3DTSS_ALPHAOP), V_D3DTOP_SELECTARG2);
            EXPECT_EQ(held(0, V_D3DTSS_ALPHAARG2), V_D3DTA_DIFFUSE);
            // Mode 11 blends by the vertex alpha, modes 3 and 10 select argument 1, and the others
            // argument 2. The argument checked is the one that op reads.
            const long colourOp = mode == 11                ? V_D3DTOP_BLENDDIFFUSEALPHA
                                  : mode == 3 || mode == 10 ? V_D3DTOP_SELECTARG1
                                                            : V_D3DTOP_SELECTARG2;
            EXPECT_EQ(held(0, V_D3DTSS_COLOROP), colourOp);
            EXPECT_EQ(
                held(0, colourOp == V_D3DTOP_SELECTARG2 ? V_D3DTSS_COLORARG2 : V_D3DTSS_COLORARG1),
                V_D3DTA_DIFFUSE | (mode == 10 ? long{V_D3DTA_COMPLEMENT} : 0L));
            if (mode == 11) {
                EXPECT_EQ(held(0, V_D3DTSS_COLORARG2), V_D3DTA_TFACTOR);
            }
            EXPECT_EQ(held(1, V_D3DTSS_COLOROP), V_D3DTOP_DISABLE);
        }
    // Resets the global blend mode and brightness so later tests start plain.
    SetBlendMode(0, 0);
    SetDrawBrightness(255, 255, 255);
}

TEST_F(DrawTest, DrawsBeforeStartAndWithBadHandles) {
    // With the library not initialised, every draw is refused with -1.
    g_Library.initialised = 0;
    EXPECT_EQ(DrawGraphAt(0, 0, 0, 0), -1);
    EXPECT_EQ(DrawBoxShape(0, 0, 1, 1, 0, 1), -1);
    EXPECT_EQ(DrawLineShape(0, 0, 1, 1, 0, 1), -1);
    EXPECT_EQ(DrawGraphRotated(0, 0, 1.0, 0.0, 0, 0, 0), -1);
    g_Library.initialised = 1;
    StartGraphics(true);
    EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), -1);
    V_RECT area = g_DrawSettings.drawArea;
    // A part draw with a bad handle is refused and leaves the draw area as it was.
    EXPECT_EQ(DrawGraphPart(5, 5, 0, 0, 4, 4, 12345, 0, 1), -1);
    EXPECT_EQ(g_DrawSettings.drawArea.left, area.left);
    EXPECT_EQ(g_DrawSettings.drawArea.right, area.right);
}

TEST_F(DrawTest, PolygonsUseGouraudShadingAndPlainDrawsGoBackToFlat) {
    StartGraphics(true);
    PolygonVertex triangle[3] = {{0, 0, 0, 0, 0xFFFF0000}, {10, 0, 1, 0, 0xFF00FF00},
                                 {0, 10, 0, 1, 0xFF0000FF}};
    ASSERT_EQ(DrawPolygonList(triangle, 3, V_D3DPT_TRIANGLELIST, -5, 0, 0), 0);
    // A polygon list switches shading to 2 and draws one triangle. The next plain draw returns it
    // to 1.
    EXPECT_EQ(g_RenderStates.shadeMode, 2u);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(4,1,28)"});
    // Two vertices form no triangle: the call succeeds but draws nothing.
    ASSERT_EQ(DrawPolygonList(triangle, 2, V_D3DPT_TRIANGLELIST, -5, 0, 0), 0);
    EXPECT_EQ(Draws().size(), 1u);  // no primitive: nothing drawn
    EXPECT_EQ(DrawPolygonList(triangle, 3, V_D3DPT_TRIANGLELIST, 4242, 0, 0), -1);
    FillBox(0, 0, 4, 4, 0);
    EXPECT_EQ(g_RenderStates.shadeMode, 1u);
}

TEST_F(DrawTest, FreeQuadrilateralsAsTwoTrianglesOrAGrid) {
    StartGraphics(true);
    int graph = MakeGraph(32, 32);
    // A parallelogram (sheared square) within a pixel: one six-vertex quad in the batch.
    ASSERT_EQ(DrawGraphQuad(10, 10, 42, 10, 52, 42, 20, 42, graph, 0), 0);
    EXPECT_EQ(g_VertexBatch.count, 6);
    EXPECT_TRUE(Recording().CallsStartingWith("DrawIndexedPrimitiveUP").empty());
    // A trapezoid: the 8 x 8 grid.
    ASSERT_EQ(DrawGraphQuad(10, 10, 42, 10, 60, 42, 0, 42, graph, 0), 0);
    EXPECT_EQ(Recording().CallsStartingWith("DrawIndexedPrimitiveUP").size(), 1u);

    // The 32 x 16 part at (16, 8) of a 64 x 32 sheet (one 64 x 32 texture) spans u 0.25-0.75 and
    // v 0.25-0.75 wherever its corners lie: partly outside the draw area nothing is clipped.
    // Each vertex: x, y, u, v.
    const int sub = CreateSubGraph(16, 8, 32, 16, MakeGraph(64, 32));
    using Quad = std::vector<std::array<float, 4>>;
    auto expectBatch = [&](const Quad& want) {
        ASSERT_EQ(g_VertexBatch.count, 6);
        // Vertex i < 4 is compared with want[i]. Vertices 4 and 5 map to 6 - i, so they repeat the
        // third and the second.
        for (int i = 0; i < 6; ++i) {  // the last two repeat the third and the second
            const Vertex2DTex& v = TexVertices()[i];
            EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.u, v.v}), want[i < 4 ? i : 6 - i])
                << "vertex " << i;
        }
        FlushVertexBatch();
    };
    FlushVertexBatch();
    ASSERT_EQ(DrawGraphQuad(-20, 10, 40, 14, 40, 44, -20, 40, sub, 0), 0);
    expectBatch(
        {{-20, 10, .25f, .25f}, {40, 14, .75f, .25f}, {-20, 40, .25f, .75f}, {40, 44, .75f, .75f}});
    // Upside down: the second and third vertices trade places to keep the winding.
    ASSERT_EQ(DrawGraphQuad(0, 40, 32, 40, 32, 8, 0, 8, sub, 0), 0);
    expectBatch(
        {{0, 40, .25f, .25f}, {0, 8, .25f, .75f}, {32, 40, .75f, .25f}, {32, 8, .75f, .75f}});
    // Corners far beyond the screen.
    ASSERT_EQ(DrawGraphQuad(-1e7f, -1e7f, 1e7f, -1e7f, 1e7f, 1e7f, -1e7f, 1e7f, sub, 0), 0);
    expectBatch({{-1e7f, -1e7f, .25f, .25f},
                 {1e7f, -1e7f, .75f, .25f},
                 {-1e7f, 1e7f, .25f, .75f},
                 {1e7f, 1e7f, .75f, .75f}});
    // The grid, reaching left of the draw area: row i of 7 from the top edge to the bottom one,
    // column j of 7 from the left edge to the right one, u and v across the part likewise.
    ASSERT_EQ(DrawGraphQuad(-10, 10, 42, 10, 60, 42, 0, 42, sub, 0), 0);
    const auto& bytes = Recording().lastVertices;
    ASSERT_EQ(bytes.size(), 64 * sizeof(Vertex2DTex));
    Vertex2DTex grid[64];
    std::memcpy(grid, bytes.data(), sizeof grid);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const Vertex2DTex& v = grid[i * 8 + j];
            const float s = j / 7.0f, t = i / 7.0f;
            // The left edge runs from (-10, 10) to (0, 42) and the right from (42, 10) to (60,
            // 42). On the last row, t = 1, left is 0 and right is 60.
            const float left = -10 + 10 * t, right = 42 + 18 * t;
            EXPECT_NEAR(v.x, left + (right - left) * s, 1e-4) << i << "," << j;
            EXPECT_NEAR(v.y, 10 + 32 * t, 1e-4) << i << "," << j;
            EXPECT_NEAR(v.u, 0.25f + 0.5f * s, 1e-6) << i << "," << j;
            EXPECT_NEAR(v.v, 0.25f + 0.5f * t, 1e-6) << i << "," << j;
        }
}

}  // namespace
