#version 300 es
// The directive stands on the first line, where WebGL's shader compilers require it.
// Glass: the vertex stage, in GLSL 3.00 ES for OpenGL ES 3 contexts. As vitrel-5.vsh, it hands
// the fragment stage the surface normal and the direction from the eye to the surface, both
// turned into the world's frame, in which the environment cube map is painted (y up); with no
// fixed-function state here, the matrices arrive as uniforms (the ones the compatibility
// demonstration's calls make) and the vertices as attributes 0 and 1.

precision highp float;

// The demonstration's camera is fixed: the eye at the origin looks towards (5, 5, 5) with
// +Y up. The eye-space axes, written in world coordinates, are its right (-1, 0, 1) / sqrt 2,
// its up (-1, 2, -1) / sqrt 6 and its backward direction (-1, -1, -1) / sqrt 3; as columns
// they turn an eye-space direction back into the world's, so that the sky stays overhead.
const mat3 eyeToWorld = mat3(
    -0.7071068,  0.0,        0.7071068,
    -0.4082483,  0.8164966, -0.4082483,
    -0.5773503, -0.5773503, -0.5773503);

uniform mat4 modelView;
uniform mat4 projection;
uniform mat3 normalMatrix;  // the inverse of modelView's upper-left 3 by 3, transposed

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

out vec3 worldNormal;
out vec3 worldView;

void main()
{
    vec4 eyePosition = modelView * vec4(position, 1.0);
    worldNormal = eyeToWorld * (normalMatrix * normal);
    worldView = eyeToWorld * eyePosition.xyz;
    gl_Position = projection * eyePosition;
}
