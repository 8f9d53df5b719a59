"""Independent model of the compiled effect binaries ("z7fxb") and the
effect catalogue hash, written from the format and table descriptions, as a
test oracle.

  z7fxb.py hash          prints the catalogue hash (hex)
  z7fxb.py dump FILE     prints the header words, the entry count and, per
                         entry, its class Symbol and (for Direct3D entries)
                         the platform, variance, passes, sampler states and
                         parameter words, one line each

The catalogue hash: FNV-1 steps (hash * 16777619 XOR value, 32 bits) from
0x050C5D1D; per effect its source file's characters (signed bytes), its
feature mask, variance mask and highest quality index; per registry
parameter its name's characters and its type; the array lengths of
parameters 227 and 228 for platform indices 0 to 8; the eight interface-slot
sets as eight words each; the 27 render-state field widths.
"""
import struct
import sys

from crc64 import symbol
from metastream import Reader, normalise

# (source file, feature mask, variance mask, highest quality index)
CATALOGUE = [
    ('NormalMap3Lights.fx', 0xff, 0x1f001f, 3),
    ('NPRendering.fx', 0x101, 0x1f0000, 3),
    ('NPRenderingEnv.fx', 0x101, 0x1f0000, 3),
    ('Text.fx', 0x0, 0x0, 3),
    ('Movie.fx', 0x1, 0x0, 3),
    ('SceneGlowAlphaBlend.fx', 0x1, 0x0, 0),
    ('SceneGlowAlphaTest.fx', 0x1, 0x0, 0),
    ('SceneGlow.fx', 0x1, 0x0, 0),
    ('SceneShadowBuffer.fx', 0x1, 0x18fe0, 0),
    ('SceneSoftShadowBuffer.fx', 0x1, 0x8fe0, 0),
    ('FX_ScreenSpaceUV.fx', 0x1, 0x0, 3),
    ('SceneShadowMap.fx', 0x1, 0x0, 0),
    ('SceneSoftShadowMap.fx', 0x1, 0x0, 0),
    ('SceneSoftShadowMapClear.fx', 0x0, 0x0, 3),
    ('Scene2DShadow.fx', 0x1, 0x0, 3),
    ('ScenePreZ.fx', 0x1, 0x0, 3),
    ('ScenePreZAlphaTest.fx', 0x1, 0x0, 3),
    ('SceneDepthOfField.fx', 0x1, 0x0, 0),
    ('Simple.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenShadowMap0Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap1Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap2Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap3Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap4Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap5Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap6Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenShadowMap7Blur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreen2DShadowDiffMask.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreen2DShadowFinal.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenGlow.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenDepthOfField.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenDimSelection.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenGaussianBlur.fx', 0x0, 0x2000000, 0),
    ('ScreenSpaceFX\\FullScreenGaussianBlurX2.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenGaussianBlurX3.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenGaussianBlurX4.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenSimple.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenSimpleAlphaBlend.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenColor.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenLevels.fx', 0x0, 0x0, 3),
    ('SceneNormal.fx', 0x1, 0x0, 3),
    ('SceneDepth.fx', 0x1, 0x0, 3),
    ('SceneDepthVisibility.fx', 0x1, 0x0, 3),
    ('SceneFlatColor.fx', 0x1, 0x0, 3),
    ('SceneEnvLighting.fx', 0x1, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenOutline.fx', 0x0, 0x7000, 0),
    ('ScreenSpaceFX\\FullScreenFinalOutline.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenOutlineBlur.fx', 0x0, 0x0, 0),
    ('SceneFlatColorNoAlpha.fx', 0x1, 0x0, 3),
    ('SceneFlatColorClearAlpha.fx', 0x1, 0x0, 3),
    ('SceneShadowBufferAlpha.fx', 0x1, 0x18fe0, 0),
    ('DynamicLightMap.fx', 0x3, 0x10, 0),
    ('SceneShadowBufferHQ.fx', 0x1, 0x18fe0, 0),
    ('SceneDepthOfFieldAlphaTest.fx', 0x1, 0x0, 0),
    ('SceneSpotLight.fx', 0x1, 0x1e10000, 0),
    ('SceneSortedAlpha.fx', 0x1, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenSortedAlpha.fx', 0x0, 0x0, 3),
    ('ScreenSpaceFX\\FullScreenAntialias.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenEdgeDetect.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenEdgeLength.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenRadialBlur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenMotionBlur.fx', 0x0, 0x0, 0),
    ('SceneVelocity.fx', 0x1, 0x0, 0),
    ('SceneVelocityAlpha.fx', 0x1, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenDepthBlur.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenSSAO.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenFXAA.fx', 0x0, 0x0, 2),
    ('ScreenSpaceFX\\FullScreenDownSampleDepth.fx', 0x0, 0x0, 0),
    ('ScreenSpaceFX\\FullScreenOcclusionUpSample.fx', 0x0, 0x0, 0),
    ('RenderNormalmapIntoLightmap_Tool.fx', 0x2, 0x0, 0),
    ('DebugMipUsage_Tool.fx', 0x1, 0x0, 0)
]

# (name, type 1 float / 2 vector / 3 matrix / 4 texture, interface slot or -1)
REGISTRY = [
    ('sLightMinDistance', 2, 4),
    ('sLightInvDeltaDistance', 2, 4),
    ('sLightIntensity', 2, 4),
    ('sLightWrapAroundA', 2, 4),
    ('sLightWrapAroundB', 2, 4),
    ('sLightAmbientOcclusion', 2, 4),
    ('sLightSpot0Intensity', 1, 6),
    ('sLightSpot1Intensity', 1, 6),
    ('sLightSpot2Intensity', 1, 6),
    ('sLightSpot3Intensity', 1, 6),
    ('sLightPositionX', 2, 4),
    ('sLightPositionY', 2, 4),
    ('sLightPositionZ', 2, 4),
    ('sLight0Position', 2, 4),
    ('sLight1Position', 2, 4),
    ('sLight0Color', 2, 4),
    ('sLight0SpecularColor', 2, 4),
    ('sLight1Color', 2, 4),
    ('sLight1SpecularColor', 2, 4),
    ('sLight2Color', 2, 4),
    ('sLight2SpecularColor', 2, 4),
    ('sLight3Color', 2, 4),
    ('sLight3SpecularColor', 2, 4),
    ('sLightColorCorrection', 2, 4),
    ('sSHParam0', 2, 4),
    ('sSHSpecularHalfVecX', 2, 4),
    ('sSHSpecularHalfVecY', 2, 4),
    ('sSHSpecularHalfVecZ', 2, 4),
    ('sSHSpecularColorR', 2, 4),
    ('sSHSpecularColorG', 2, 4),
    ('sSHSpecularColorB', 2, 4),
    ('sLightAmbientParam', 2, 4),
    ('sLightDirShadow0Intensity', 1, 5),
    ('sLightDirShadow1Intensity', 1, 5),
    ('sLightDirShadow2Intensity', 1, 5),
    ('sLightDirShadow3Intensity', 1, 5),
    ('sLightDirShadow4Intensity', 1, 5),
    ('sLightDirShadow5Intensity', 1, 5),
    ('sLightDirShadow6Intensity', 1, 5),
    ('sLightDirShadow7Intensity', 1, 5),
    ('sLightDirShadow0Direction', 2, 5),
    ('sLightDirShadow1Direction', 2, 5),
    ('sLightDirShadow2Direction', 2, 5),
    ('sLightDirShadow3Direction', 2, 5),
    ('sLightDirShadow4Direction', 2, 5),
    ('sLightDirShadow5Direction', 2, 5),
    ('sLightDirShadow6Direction', 2, 5),
    ('sLightDirShadow7Direction', 2, 5),
    ('sShadowColor', 2, 2),
    ('sWorldMatrix', 3, 0),
    ('sInvWorldMatrix', 3, 0),
    ('sViewMatrix', 3, 0),
    ('sInvViewMatrix', 3, 0),
    ('sProjectionMatrix', 3, 0),
    ('sWorldViewMatrix', 3, 0),
    ('sWorldViewProjectionMatrix', 3, 0),
    ('sWorldViewProjectionMatrixPrev ', 3, 0),
    ('sLightDirShadow0Matrix', 3, 5),
    ('sLightDirShadow1Matrix', 3, 5),
    ('sLightDirShadow2Matrix', 3, 5),
    ('sLightDirShadow3Matrix', 3, 5),
    ('sLightDirShadow4Matrix', 3, 5),
    ('sLightDirShadow5Matrix', 3, 5),
    ('sLightDirShadow6Matrix', 3, 5),
    ('sLightDirShadow7Matrix', 3, 5),
    ('sLightDirShadow0ViewMatrix', 3, 5),
    ('sLightDirShadow1ViewMatrix', 3, 5),
    ('sLightDirShadow2ViewMatrix', 3, 5),
    ('sLightDirShadow3ViewMatrix', 3, 5),
    ('sLightDirShadow4ViewMatrix', 3, 5),
    ('sLightDirShadow5ViewMatrix', 3, 5),
    ('sLightDirShadow6ViewMatrix', 3, 5),
    ('sLightDirShadow6ViewMatrix', 3, 5),
    ('sLightSpot0Matrix', 3, 6),
    ('sLightSpot1Matrix', 3, 6),
    ('sLightSpot2Matrix', 3, 6),
    ('sLightSpot3Matrix', 3, 6),
    ('sLightSpot0ViewMatrix', 3, 6),
    ('sLightSpot1ViewMatrix', 3, 6),
    ('sLightSpot2ViewMatrix', 3, 6),
    ('sLightSpot3ViewMatrix', 3, 6),
    ('sScreenAspectRatio', 1, 3),
    ('sTransposeWorldViewZ', 2, 0),
    ('sEnvMapMatrix0', 2, 0),
    ('sEnvMapMatrix1', 2, 0),
    ('sEnvMapX', 2, 0),
    ('sEnvMapY', 2, 0),
    ('sTextureMatrix0', 2, 3),
    ('sTextureMatrix1', 2, 3),
    ('sTextureMatrix2', 2, 3),
    ('sLightmapMatrix', 2, 3),
    ('sCameraPosition', 2, 0),
    ('sBackbufferParams', 2, 0),
    ('sCameraParams', 2, 0),
    ('sViewport', 2, 0),
    ('sFogParams', 2, 0),
    ('sSpotTextureMatrix0_0', 2, 6),
    ('sSpotTextureMatrix0_1', 2, 6),
    ('sSpotTextureMatrix0_2', 2, 6),
    ('sSpotTextureMatrix0_3', 2, 6),
    ('sSpotTextureMatrix1_0', 2, 6),
    ('sSpotTextureMatrix1_1', 2, 6),
    ('sSpotTextureMatrix1_2', 2, 6),
    ('sSpotTextureMatrix1_3', 2, 6),
    ('sScreenSpaceUVDepthScaling', 1, 3),
    ('sScreenSpaceUVScaling', 1, 3),
    ('sScreenSpaceUVTranslation', 2, 3),
    ('sDiffuseMap', 4, 3),
    ('sSpecularMap', 4, 3),
    ('sNormalMap', 4, 3),
    ('sReflectionMap', 4, 3),
    ('sLightMap', 4, 3),
    ('sAmbientTexTexture', 4, 3),
    ('sDetailMap', 4, 3),
    ('sDetailNormalMap', 4, 3),
    ('sBumpLightmapLookup', 4, 3),
    ('sCartoonLightingMap', 4, 3),
    ('sOutlineDiscontinuityMap', 4, 3),
    ('sDynamicLightMap', 4, 7),
    ('sBeckmannLookup', 4, 3),
    ('sMLAALookup', 4, 7),
    ('sSubsurfaceScatteringMap', 4, 3),
    ('sDebugMipUsageMap', 4, 3),
    ('sMovieTex0', 4, 3),
    ('sMovieTex1', 4, 3),
    ('sMovieTex2', 4, 3),
    ('sRenderTargetMap', 4, 7),
    ('sGaussX1Map', 4, 7),
    ('sGaussX2Map', 4, 7),
    ('sGaussX3Map', 4, 7),
    ('sGaussX4Map', 4, 7),
    ('sDepthOfFieldMap', 4, 7),
    ('sTempTextureMap', 4, 7),
    ('sGlowMap', 4, 7),
    ('s2DShadowTexture', 4, 7),
    ('s2DShadowMaskTexture', 4, 7),
    ('sShadowMap', 4, 5),
    ('sShadowMap1', 4, 5),
    ('sShadowMap2', 4, 5),
    ('sShadowMap3', 4, 5),
    ('sShadowMap4', 4, 5),
    ('sShadowMap5', 4, 5),
    ('sShadowMap6', 4, 5),
    ('sShadowMap7', 4, 5),
    ('sShadowAccumulationBuffer', 4, 3),
    ('sDepthtTargetMap', 4, 7),
    ('sOutlineTargetMap', 4, 7),
    ('sNormalTargetMap', 4, 7),
    ('sLinearDepthMap', 4, 7),
    ('sLinearDepthQuarterMap', 4, 7),
    ('sBlurredLinearDepthMap', 4, 7),
    ('sEdgesMap', 4, 7),
    ('sEdgeLengthMap', 4, 7),
    ('sSortedAlphaMap', 4, 7),
    ('sOcclusionMap', 4, 7),
    ('sOcclusionQuarterMap', 4, 7),
    ('sFxaaConsole360TexExpBiasNegOne', 4, 7),
    ('sFxaaConsole360TexExpBiasNegTwo', 4, 7),
    ('sSpotLight1Map', 4, 6),
    ('sSpotLight2Map', 4, 6),
    ('sSpotLight3Map', 4, 6),
    ('sSpotLight4Map', 4, 6),
    ('sSpotMaskTexture', 4, 6),
    ('sVelocityMap', 4, 7),
    ('sVelocityMapPrev', 4, 7),
    ('sShadowAccTexWidth', 1, -1),
    ('sShadowAccTexHeight', 1, -1),
    ('sTextureSize0', 2, 3),
    ('sMaterialVertexParams', 2, 2),
    ('sMaterialPixelParams', 2, 2),
    ('sMaterialSpecularParams0', 2, 2),
    ('sMaterialSpecularParams1', 2, 2),
    ('sMaterialBumpScale', 2, 2),
    ('sMaterialBumpOffset', 2, 2),
    ('sMaterialDetailBumpScale', 2, 2),
    ('sMaterialDetailBumpOffset', 2, 2),
    ('sMaterialDiffuseColor', 2, 2),
    ('sMaterialShadowIntensity', 1, 2),
    ('sMaterialSilhouetteColor', 2, 2),
    ('sMaterialSilhouetteSize', 1, 2),
    ('sFogColor', 2, 0),
    ('sSubsurfaceScatteringParameters', 2, 2),
    ('sColorPlaneColor', 2, 2),
    ('sAmbientOcclusionParams', 2, 2),
    ('sLightmapParams', 2, 4),
    ('sAlphaParams', 2, 2),
    ('sDepthOfFieldFar', 1, 7),
    ('sDepthOfFieldNear', 1, 7),
    ('sDepthOfFieldFarRamp', 1, 7),
    ('sDepthOfFieldNearRamp', 1, 7),
    ('sGlowIntensity', 1, 2),
    ('s2DShadowNear', 1, 0),
    ('s2DShadowFar', 1, 0),
    ('sFXColorPlaneColor', 2, 7),
    ('levelsWhite', 1, 7),
    ('levelsBlack', 1, 7),
    ('levelsIntensity', 1, 7),
    ('levelsSatR', 1, 7),
    ('levelsSatG', 1, 7),
    ('levelsSatB', 1, 7),
    ('levelsSatRGB', 1, 7),
    ('sDimSelectionIntensity', 1, 7),
    ('sDeltaU', 1, 7),
    ('sDeltaV', 1, 7),
    ('sBackgroundStrenght', 1, 7),
    ('sContourStrenght', 1, 7),
    ('sCartoonNearZ', 1, 7),
    ('sCartoonFarZ', 1, 7),
    ('sOutlineDistFader', 1, 7),
    ('sOutlineDistFaderColors', 1, 7),
    ('sOutlineAlpha', 1, 7),
    ('sFXCameraParameters', 2, 7),
    ('sFXAmbientOcclusionParams', 2, 7),
    ('sFxaaConsoleRcpFrameOpt', 2, 7),
    ('sFxaaConsoleRcpFrameOpt2', 2, 7),
    ('sFxaaConsole360RcpFrameOpt2', 2, 7),
    ('sFxaaConsole360ConstDir', 2, 7),
    ('sEnvLightPivotPoint', 2, 2),
    ('sEnvLightUseSphericalNormals', 1, 2),
    ('sRadialBlurIntensity', 1, 7),
    ('sRadialBlurInRadius', 1, 7),
    ('sRadialBlurOutRadius', 1, 7),
    ('sRadialBlurTint', 2, 7),
    ('sRadialBlurTintIntensity', 1, 7),
    ('sRadialBlurScale', 1, 7),
    ('sMotionBlurScale', 1, 7),
    ('sMotionBlurIntensity', 1, 7),
    ('sSHParam', 2, 4),
    ('sSkinningMatrices', 2, 1)
]

RENDER_STATE_WIDTHS = [1, 1, 1, 1, 4, 2, 1, 1, 4, 8, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8]


def fnv(h, value):
    return ((h * 16777619) & 0xFFFFFFFF) ^ (value & 0xFFFFFFFF)


def fnv_text(h, text):
    for byte in text.encode("latin-1"):
        h = fnv(h, byte - 256 if byte >= 128 else byte)
    return h


def catalogue_hash():
    h = 0x050C5D1D
    for source, features, variance, quality in CATALOGUE:
        h = fnv_text(h, source)
        for value in (features, variance, quality):
            h = fnv(h, value)
    for name, kind, _slot in REGISTRY:
        h = fnv_text(h, name)
        h = fnv(h, kind)
    for platform in range(9):
        bones = 28 if platform == 7 else 22
        h = fnv(h, 8)
        h = fnv(h, 3 * bones)
    for slot in range(8):
        words = [0] * 8
        for index, (_n, _k, s) in enumerate(REGISTRY):
            if s == slot:
                words[index // 32] |= 1 << (index % 32)
        for w in words:
            h = fnv(h, w)
    for width in RENDER_STATE_WIDTHS:
        h = fnv(h, width)
    return h


HLSL = symbol(normalise("class Z7EffectBinaryDataHlsl_D3D"))


def blocked(r, read):
    """A member whose type is written in a block."""
    r.begin_block()
    value = read()
    r.end_block()
    return value


def words(r, n):
    # An SArray member: blocked itself, inside its owner's block.
    return blocked(r, lambda: blocked(r, lambda: struct.unpack("<%dI" % n, r.take(4 * n))))


def array(r, element):
    """A container member: blocked, its count, then the elements without blocks."""
    def read():
        return [element() for _ in range(r.u32())]
    return blocked(r, read)


def read_pass(r):
    vp = blocked(r, lambda: r.take(r.u32()))           # mVertexProgram
    fp = blocked(r, lambda: r.take(r.u32()))           # mFragmentProgram
    stream_flags = blocked(r, r.u32)                    # mVertexDecl
    location = lambda: (r.scalar("i"), r.scalar("i"))
    vparams = array(r, location)                        # mVertexParameters
    pparams = array(r, location)                        # mFragmentParameters
    array(r, lambda: r.take(16))                        # mFragmentParameterOffsets
    state = words(r, 3)                                 # mStateBlock
    mask = words(r, 3)                                  # mStateMask
    params = words(r, 8)                                # mParameters
    array(r, r.u32)                                     # mFragmentOffsets
    needed = r.u32()                                    # mNeededInterface
    return "pass vs %s ps %s streams %x vparams %s pparams %s state %s mask %s params %s needed %x" % (
        vp.hex() or "-", fp.hex() or "-", stream_flags, vparams, pparams,
        ["%08x" % w for w in state], ["%08x" % w for w in mask], ["%08x" % w for w in params], needed)


def read_entry(r, out):
    """One Z7EffectBinaryDataHlsl_D3D body: its bases, member by member."""
    def cg():
        platform, variance = blocked(r, lambda: (r.scalar("i"), r.u32()))   # Baseclass_Z7EffectBinaryData
        passes = array(r, lambda: read_pass(r))
        out.extend(passes)
        samplers = array(r, lambda: (r.scalar("i"), blocked(r, r.u32), blocked(r, r.u32)))
        out.extend("sampler %d %08x %08x" % s for s in samplers)
        params = words(r, 8)
        return platform, variance, len(passes), params
    return blocked(r, cg)                               # Baseclass_Z7EffectBinaryDataCg


def dump(data):
    r = Reader(data)
    out = ["header %08x %d %d %08x %d" % struct.unpack("<IiiIi", r.take(20))]
    count = r.u32()
    out.append("entries %d" % count)
    for _ in range(count):
        r.begin_block()
        cls = r.symbol()
        if cls == HLSL:
            lines = []
            platform, variance, passes, params = read_entry(r, lines)
            out.append("entry Z7EffectBinaryDataHlsl_D3D platform %d variance %08x passes %d params %s" % (
                platform, variance, passes, ["%08x" % w for w in params]))
            out.extend(lines)
        else:
            out.append("entry %016x" % cls)
        r.end_block()
    if not r.at_end():
        raise SystemExit("bytes after the last entry")
    return out


def main(argv):
    if argv[1:] == ["hash"]:
        print("%08x" % catalogue_hash())
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            print("\n".join(dump(f.read())))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
