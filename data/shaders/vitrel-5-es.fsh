#version 300 es
// The directive stands on the first line, where WebGL's shader compilers require it.
// Glass: the fragment stage, in GLSL 3.00 ES for OpenGL ES 3 contexts. The same glass as
// vitrel-5.fsh, whose comments derive it (Fresnel's mixture in Schlick's approximation of the
// environment mirrored and seen through the body, the dispersion, the sun's glint); only the
// language's spelling differs.

// The sun's glint raises a cosine to the 3000th power: it needs full precision.
precision highp float;

uniform samplerCube environment;  // never set: a sampler reads texture unit 0

in vec3 worldNormal;
in vec3 worldView;

out vec4 fragmentColour;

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
    vec3 reflected = texture(environment, R).rgb;
    float towardsSun = max(dot(R, sunDirection), 0.0);
    reflected += sunLight * (pow(towardsSun, 3000.0) + 0.05 * pow(towardsSun, 200.0));

    vec3 refracted = vec3(
        texture(environment, throughGlass(I, N, refractiveIndex.r)).r,
        texture(environment, throughGlass(I, N, refractiveIndex.g)).g,
        texture(environment, throughGlass(I, N, refractiveIndex.b)).b) * glassTint;

    fragmentColour = vec4(mix(refracted, reflected, fresnel), 1.0);
}
