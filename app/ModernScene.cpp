#include "app/ModernScene.h"

#include "ext/EntryPoints.h"
#include "math/Transforms.h"
#include "mesh/Polyhedra.h"
#include "mesh/Surfaces.h"
#include "mesh/Teapot.h"
#include "platform/Platform.h"

#include <cstddef>
#include <vector>

namespace vitrel {
namespace demo {

namespace {

// The grid on which each teapot patch is evaluated: 8 by 8 points, as many as GLUT takes.
const int teapotGrid = 8;

// The solids with the arguments the compatibility demonstration hands GLUT.
Mesh makeSolid(int n)
{
    switch (n) {
    case 0: return makeTeapot(1.0f, teapotGrid);
    case 1: return makeSphere(1.0f, 30, 30);
    case 2: return makeCube(1.0f);
    case 3: return makeCone(0.7f, 1.2f, 30, 30);
    case 4: return makeTorus(0.5f, 1.0f, 40, 40);
    case 5: return makeDodecahedron();
    case 6: return makeOctahedron();
    case 7: return makeTetrahedron();
    default: return makeIcosahedron();
    }
}

bool hasEntryPoints()
{
    return glGenVertexArrays && glBindVertexArray && glDeleteVertexArrays && glGenBuffers &&
           glBindBuffer && glBufferData && glDeleteBuffers && glVertexAttribPointer &&
           glEnableVertexAttribArray;
}

// The vertices interleaved for one buffer: position, then normal.
std::vector<float> interleaved(const Mesh& mesh)
{
    std::vector<float> vertices;
    vertices.reserve(mesh.vertexCount() * 6);
    for (size_t i = 0; i < mesh.vertexCount(); i++) {
        const Vector3D& p = mesh.positions[i];
        const Vector3D& n = mesh.normals[i];
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    return vertices;
}

} // namespace

ModernScene::~ModernScene()
{
    if (platform::hasCurrentContext())
        destroy();
}

bool ModernScene::create()
{
    destroy();
    if (!ensureEntryPoints() || !hasEntryPoints())
        return false;
    glGenVertexArrays(solids, vertexArrays);
    glGenBuffers(solids, vertexBuffers);
    glGenBuffers(solids, indexBuffers);
    for (int n = 0; n < solids; n++) {
        Mesh mesh = makeSolid(n);
        std::vector<float> vertices = interleaved(mesh);
        glBindVertexArray(vertexArrays[n]);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[n]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers[n]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(unsigned int)),
                     mesh.indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = 6 * sizeof(float);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        indexCounts[n] = static_cast<GLsizei>(mesh.indices.size());
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void ModernScene::draw(GlslProgram& program, int n, float angle1, float angle2, int width,
                       int height) const
{
    if (n < 0 || n >= solids || !vertexArrays[n])
        return;
    // The matrices of the compatibility demonstration's reshape and display, in their order.
    double aspect = static_cast<double>(width) / (height != 0 ? height : 1);
    Matrix4D projection = perspectiveMatrix(60, aspect, 1, 60);
    Matrix4D modelView = lookAtMatrix(Vector3D(0, 0, 0), Vector3D(5, 5, 5), Vector3D(0, 1, 0)) *
                         translationMatrix(2, 2, 2) * rotationMatrix(angle1, 1, 1, 0) *
                         rotationMatrix(angle2, 0, 1, 1);
    program.setUniformMatrix("projection", projection);
    program.setUniformMatrix("modelView", modelView);
    program.setUniformMatrix("normalMatrix", normalMatrix(modelView));
    glBindVertexArray(vertexArrays[n]);
    glDrawElements(GL_TRIANGLES, indexCounts[n], GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void ModernScene::destroy()
{
    if (vertexArrays[0] && glDeleteVertexArrays) {
        glDeleteVertexArrays(solids, vertexArrays);
        glDeleteBuffers(solids, vertexBuffers);
        glDeleteBuffers(solids, indexBuffers);
    }
    for (int n = 0; n < solids; n++) {
        vertexArrays[n] = vertexBuffers[n] = indexBuffers[n] = 0;
        indexCounts[n] = 0;
    }
}

} // namespace demo
} // namespace vitrel
