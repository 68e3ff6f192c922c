// Glass: the vertex stage. Hands the fragment stage the surface normal and the direction
// from the eye to the surface, both turned into the world's frame, in which the environment
// cube map is painted (y up). Works from the fixed-function state alone: the program sets no
// uniforms.

#version 110

// The demonstration's camera is fixed: the eye at the origin looks towards (5, 5, 5) with
// +Y up. The eye-space axes, written in world coordinates, are its right (-1, 0, 1) / sqrt 2,
// its up (-1, 2, -1) / sqrt 6 and its backward direction (-1, -1, -1) / sqrt 3; as columns
// they turn an eye-space direction back into the world's, so that the sky stays overhead.
const mat3 eyeToWorld = mat3(
    -0.7071068,  0.0,        0.7071068,
    -0.4082483,  0.8164966, -0.4082483,
    -0.5773503, -0.5773503, -0.5773503);

varying vec3 worldNormal;
varying vec3 worldView;

void main()
{
    vec4 eyePosition = gl_ModelViewMatrix * gl_Vertex;
    worldNormal = eyeToWorld * (gl_NormalMatrix * gl_Normal);
    worldView = eyeToWorld * eyePosition.xyz;
    gl_Position = ftransform();
}
