// Glass: the fragment stage. A clear, slightly dispersive solid that shows the environment
// cube map (on texture unit 0) both mirrored in its surface and seen through its body.
//
// The mixture is Fresnel's, in Schlick's approximation:
//
//     F(theta) = F0 + (1 - F0) * (1 - cos theta)^5,   F0 = ((n - 1) / (n + 1))^2
//
// where theta is the angle between the view ray and the surface normal and n the refractive
// index of the glass (air counts as 1). F is the share of light that the surface reflects:
// F0 = 0.04 for n = 1.5 when looking straight at it, rising to 1 at grazing angles. The rest,
// 1 - F, passes into the glass and out through the far side, so the colour is
//
//     colour = mix(refracted, reflected, F).
//
// Dispersion: glass bends blue light more than red, so the refracted ray is traced three times
// with the index of red, green and blue light (1.505, 1.52, 1.535), and each trace gives one
// channel; the colours fringe a little where the rays bend most, at the silhouette.
//
// The far side: the ray enters at the near surface, crosses the body and leaves through the
// back. The exit is found as if the solid were a sphere whose surface has the normal N at the
// entry point: the chord along the refracted ray T ends where that sphere's normal is
// N - 2 (N.T) T. Leaving, the ray
// bends away from that normal with the inverse ratio of indices; when it meets the surface
// too flatly to leave (total internal reflection), it is reflected back inside instead.
//
// The sun: a picture of eight bits per channel cannot hold the sun's brightness, which is
// what makes glass sparkle, so the sun of the painted environment (its direction below) is
// added to the reflected light once more, many times brighter than white, where the reflected
// ray points at it; weighted by F like all reflected light, it leaves a small glint.

#version 110

uniform samplerCube environment;  // never set: a sampler reads texture unit 0

varying vec3 worldNormal;
varying vec3 worldView;

const vec3 refractiveIndex = vec3(1.505, 1.52, 1.535);  // red, green, blue
const float F0 = 0.04;                                // ((1.5 - 1) / (1.5 + 1))^2
const vec3 glassTint = vec3(0.93, 0.98, 0.97);         // a trace of green, as in window glass
const vec3 sunDirection = vec3(-0.7405, 0.6157, -0.2695);  // the painted sun
const vec3 sunLight = vec3(40.0, 37.0, 32.0);          // its brightness, in units of white

// Returns v scaled to unit length, or fallback when v has no length: without the vertex stage
// of this pair (a program linked from this stage alone) the directions arrive empty, and the
// stage must still compute something finite from them.
vec3 unit(vec3 v, vec3 fallback)
{
    float len = length(v);
    return len > 0.0 ? v / len : fallback;
}

// Returns the direction in which a ray along I (unit) leaves the solid after entering where
// the outward unit normal is N, for glass of index n.
vec3 throughGlass(vec3 I, vec3 N, float n)
{
    vec3 T = refract(I, N, 1.0 / n);
    vec3 backNormal = normalize(N - 2.0 * dot(N, T) * T);
    vec3 leaving = refract(T, -backNormal, n);
    if (dot(leaving, leaving) == 0.0)
        leaving = reflect(T, -backNormal);
    return leaving;
}

void main()
{
    vec3 I = unit(worldView, vec3(0.0, 0.0, -1.0));
    // Seen from behind (a solid that is not closed), the surface faces the eye all the same.
    vec3 N = unit(worldNormal, -I);
    N = faceforward(N, I, N);

    float cosTheta = clamp(-dot(I, N), 0.0, 1.0);
    float fresnel = F0 + (1.0 - F0) * pow(1.0 - cosTheta, 5.0);

    vec3 R = reflect(I, N);
    vec3 reflected = textureCube(environment, R).rgb;
    float towardsSun = max(dot(R, sunDirection), 0.0);
    reflected += sunLight * (pow(towardsSun, 3000.0) + 0.05 * pow(towardsSun, 200.0));

    vec3 refracted = vec3(
        textureCube(environment, throughGlass(I, N, refractiveIndex.r)).r,
        textureCube(environment, throughGlass(I, N, refractiveIndex.g)).g,
        textureCube(environment, throughGlass(I, N, refractiveIndex.b)).b) * glassTint;

    gl_FragColor = vec4(mix(refracted, reflected, fresnel), 1.0);
}
