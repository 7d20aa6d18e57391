// The light sum: the lighting vertex shader includes this file, and the
// per-pixel and ground programs read it when the demo starts, so all light alike.

// Point lights, five vec3 each: position, attenuation (constant, linear,
// quadratic), ambient, diffuse, specular.
const int MaxLights = 16;
const float SpecularWeight = 0.25;
uniform vec3 lightdata[80];
uniform int numLights;

// The eye in world space: the view is a rotation and a translation, undo both.
vec3 EyePosition(mat4 view)
{
    return -(transpose(mat3(view)) * view[3].xyz);
}

// x^32 by five squarings: the same value as pow() for less work.
float Shine(float x)
{
    x *= x; x *= x; x *= x; x *= x;
    return x * x;
}

// Ambient and diffuse light at p with normal n, to be multiplied by the
// texture, and highlights toward the eye.
void SumLights(vec3 p, vec3 n, vec3 toEye, out vec3 diffuseSum, out vec3 specularSum)
{
    diffuseSum = vec3(0.0);
    specularSum = vec3(0.0);
    for (int i = 0; i < MaxLights; ++i) {
        if (i >= numLights)
            break;
        vec3 toLight = lightdata[5 * i] - p;
        vec3 attenuation = lightdata[5 * i + 1];
        float d2 = dot(toLight, toLight);
        float inverseD = inversesqrt(d2);
        float d = d2 * inverseD;
        vec3 l = toLight * inverseD;
        float falloff = 1.0 / (attenuation.x + attenuation.y * d + attenuation.z * d2);

        float diffuse = max(dot(n, l), 0.0);
        float specular = 0.0;
        if (diffuse > 0.0)
            specular = Shine(max(dot(n, normalize(l + toEye)), 0.0));

        diffuseSum += falloff * (lightdata[5 * i + 2] + lightdata[5 * i + 3] * diffuse);
        specularSum += falloff * SpecularWeight * specular * lightdata[5 * i + 4];
    }
}
