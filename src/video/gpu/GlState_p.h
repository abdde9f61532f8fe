#pragma once
// What the OpenGL device keeps for its objects: the function table, the empty vertex array of
// draws without input layout, and the programs linked per shader pair.

#include <QHash>
#include <QOpenGLExtraFunctions>
#include <QPair>

class GpuVertexShader;
class GpuPixelShader;

struct GpuGlProgram
{
    quint32 program = 0;
    int flipLocation = -1;
};

struct GpuGlState
{
    QOpenGLExtraFunctions *gl = nullptr;
    quint32 emptyVertexArray = 0;
    QHash<QPair<const GpuVertexShader *, const GpuPixelShader *>, GpuGlProgram> programs;
};
