// The cloud's two passes on WebGL 1: a full-screen triangle, the cloud itself drawn
// small into a texture, and a blur that spreads it over the canvas.

export const CLOUD_VERTEX_SHADER = /* glsl */ `
attribute vec2 p;
void main() {
  gl_Position = vec4(p, 0.0, 1.0);
}
`;

export const CLOUD_FRAGMENT_SHADER = /* glsl */ `
precision mediump float;

uniform vec2 uRes;
uniform float uPhase;
uniform float uBeat;
uniform vec3 uC1;
uniform vec3 uC2;
uniform vec3 uC3;
uniform vec3 uC4;
uniform float uLow;
uniform float uHigh;
uniform float uKick;
uniform float uOn;
uniform float uVol;
uniform float uBal;
uniform float uSeed;
uniform vec3 uIdx;
uniform vec3 uW;

const float PI = 3.14159265;

// smoothstep that also ramps down when e0 > e1 (GLSL leaves that case undefined)
float ss(float e0, float e1, float x) {
  float u = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return u * u * (3.0 - 2.0 * u);
}

float hash(vec2 v) {
  vec2 w = fract(v * vec2(123.34, 456.21));
  w += dot(w, w + 45.32);
  return fract(w.x * w.y);
}

float noise(vec2 v) {
  vec2 i = floor(v);
  vec2 f = fract(v);
  f = f * f * (3.0 - 2.0 * f);
  float a = hash(i);
  float b = hash(i + vec2(1.0, 0.0));
  float c = hash(i + vec2(0.0, 1.0));
  float d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fbm(vec2 v) {
  float sum = 0.0;
  float amp = 0.5;
  for (int o = 0; o < 4; o++) {
    sum += amp * noise(v);
    v = 2.03 * v + 11.7;
    amp *= 0.5;
  }
  return sum;
}

float sq(float x) { return x * x; }

// outline (how far the edge reaches out along dir), inside pattern and its weight
void form(int k, vec2 dir, float a, vec2 p, float r, float th, float t,
          out float ol, out float ins, out float pw) {
  ol = 0.0; ins = 0.0; pw = 0.0;
  if (k == 0) {
    float up = ss(-0.3, 1.0, dir.y);
    ol = up * (0.15 + 0.55 * fbm(vec2(3.0 * dir.x, 2.0 * dir.y - 6.0 * t))) - 0.08 * (1.0 - up);
    ins = ss(0.35, 0.9, fbm(vec2(3.0 * p.x, 2.5 * p.y - 7.0 * t))) * (0.5 + 0.5 * ss(0.6, -0.4, p.y));
    pw = 0.55;
  } else if (k == 1) {
    ol = 0.32 * abs(dir.x) - 0.12 * abs(dir.y) + 0.09 * sin(3.0 * a + 5.0 * t) + 0.05 * sin(7.0 * a - 7.0 * t);
    vec2 v = 3.0 * p;
    v += 0.35 * vec2(sin(1.7 * v.y + 3.6 * t), cos(1.5 * v.x - 3.2 * t));
    v += 0.35 * vec2(sin(1.7 * v.y + 3.0 * t + 1.0), cos(1.5 * v.x - 2.8 * t + 1.3));
    ins = ss(0.55, 1.0, pow(abs(sin(2.0 * v.x) * sin(2.0 * v.y)), 0.35));
    pw = 0.6;
  } else if (k == 2) {
    ol = 0.3 * cos(6.0 * a + 2.0 * t) + 0.06 * (fbm(1.5 * dir + t) - 0.5);
    ins = ss(0.7, 1.0, 0.5 + 0.5 * cos(6.0 * th - 3.0 * t)) * (1.0 - r);
    pw = 0.35;
  } else if (k == 3) {
    ol = 0.28 * abs(dir.y) - 0.1 * abs(dir.x) + 0.1 * sin(6.0 * dir.y + 4.0 * t) * abs(dir.x);
    ins = ss(0.4, 1.0, fbm(vec2(6.0 * p.x + sin(2.0 * p.y + 3.0 * t), 2.0 * t)));
    pw = 0.6;
  } else if (k == 4) {
    ol = 0.26 * (fbm(1.1 * dir + vec2(1.6 * t, -1.2 * t)) - 0.5);
    ins = ss(0.45, 0.9, fbm(3.0 * p + vec2(2.0 * t, -1.5 * t)));
    pw = 0.4;
  } else if (k == 5) {
    ol = 0.12 * cos(2.0 * a - 1.5 * t) + 0.06 * cos(4.0 * a + t);
    ins = ss(0.2, 1.0, sin(3.0 * (th + 3.5 * r) - 6.0 * t)) * (0.6 + 0.4 * fbm(4.0 * p));
    pw = 0.7;
  } else if (k == 6) {
    ol = 0.2 * dir.y + 0.08 * sin(2.0 * a + 6.0 * t);
    ins = 0.5 + 0.5 * sin(14.0 * p.y - 14.0 * t + 6.0 * p.x);
    pw = 0.45;
  } else if (k == 7) {
    float s = pow(0.5 + 0.5 * cos(12.0 * a + 0.4 * sin(3.0 * t)), 10.0);
    ol = 0.55 * s * (0.7 + 0.3 * fbm(2.0 * dir + 2.0 * t)) - 0.05;
    ins = pow(0.5 + 0.5 * cos(12.0 * th), 6.0);
    pw = 0.5;
  } else if (k == 8) {
    ol = 0.44 * (fbm(0.9 * dir + vec2(0.5 * t, -0.4 * t)) - 0.5) + 0.05 * sin(uBeat) * uLow;
    ins = ss(0.5, 0.85, fbm(1.6 * p + vec2(0.8 * t, -t)));
    pw = 0.4;
  } else if (k == 9) {
    float lo = ss(0.1, -0.6, dir.y);
    ol = 0.12 * dir.y + lo * (0.1 * cos(14.0 * a + 6.0 * t) + 0.06);
    ins = ss(0.75, 1.0, 0.5 + 0.5 * cos(10.0 * th)) * ss(0.0, 0.6, p.y + 0.3);
    pw = 0.45;
  } else if (k == 10) {
    ol = 0.1 * (fbm(3.0 * dir + 1.5 * t) - 0.3);
    ins = ss(0.55, 0.95, r);
    pw = 0.8;
  } else if (k == 11) {
    ol = 0.25 * ss(-0.2, 1.0, dir.y) * fbm(2.0 * dir + vec2(t, -3.0 * t)) + 0.1 * dir.x * sin(t);
    ins = ss(0.4, 0.9, fbm(vec2(3.0 * p.x + fbm(p + t), 2.5 * p.y - 4.0 * t)));
    pw = 0.5;
  } else if (k == 12) {
    float seg = 2.0 * PI / 6.0;
    float aa = mod(a + 0.6 * t, seg) - seg / 2.0;
    ol = cos(PI / 6.0) / cos(aa) - 1.0 + 0.08;
    ins = 0.3 + 0.7 * fract(floor((th + 0.6 * t) / seg) * 0.618 + 0.2) * (0.6 + 0.4 * r);
    pw = 0.55;
  } else if (k == 13) {
    vec2 d0 = vec2(cos(1.4 * t), sin(1.4 * t));
    float c = max(dot(dir, -d0), 0.0);
    ol = 0.6 * c * c * c - 0.08;
    ins = exp(-6.0 * r * r);
    pw = 0.5;
  } else if (k == 14) {
    ol = 0.0;
    ins = 0.5 + 0.5 * sin(24.0 * r - 14.0 * t);
    pw = 0.55;
  } else if (k == 15) {
    ol = 0.25 * abs(dot(dir, vec2(cos(0.8 * t), sin(0.8 * t)))) - 0.08;
    float c = 0.8 * t;
    vec2 q = vec2(cos(c) * p.x + sin(c) * p.y, -sin(c) * p.x + cos(c) * p.y);
    ins = ss(0.6, 1.0, abs(sin(5.0 * q.y + sin(3.0 * q.x + 3.0 * t))));
    pw = 0.6;
  } else if (k == 16) {
    ol = 0.18 * abs(dir.x) + 0.05 * sin(4.0 * a + 3.0 * t);
    float ph = 4.0 * p.x + 4.0 * t;
    ins = max(exp(-sq(9.0 * (p.y - 0.3 * sin(ph)))), exp(-sq(9.0 * (p.y + 0.3 * sin(ph)))));
    pw = 0.6;
  }
}

void main() {
  vec2 uv = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y - vec2(0.05, 0.06);
  uv.x -= 0.04 * uBal;
  float t = uPhase;

  float g = ss(0.42, 0.75, fbm(1.6 * uv + vec2(1.3 * t, -t) + 9.0 * uSeed));
  float beat = uLow * (0.5 + 0.5 * sin(uBeat)) * 0.035;
  float size = (0.38 + 0.11 * uLow + 0.05 * uKick + beat) * mix(0.55, 1.0, uOn) * mix(0.8, 1.16, uVol);

  vec2 q = vec2(fbm(1.7 * uv + vec2(t, -t)), fbm(1.7 * uv + vec2(-t, t) + 5.2));
  vec2 w = uv + (0.16 + 0.14 * uHigh) * (q - 0.5);
  float r = length(w);
  vec2 dir = w / max(r, 0.0001);
  float th = atan(dir.y, dir.x);

  float soft = fbm(1.1 * dir + vec2(1.6 * t, -1.2 * t));
  float sharp = fbm(2.6 * dir + vec2(-2.8 * t, 2.2 * t) + 7.3);
  float jag = mix(0.09, 0.26, uHigh) * (mix(soft, sharp, uHigh) - 0.5) * 2.0;

  vec2 p = w / size;
  float rn = r / size;
  float a = th + 6.2831 * uSeed;

  float ext = 0.0;
  float pat = 0.0;
  float pw = 0.0;
  float ol;
  float ins;
  float fw;
  if (uW.x > 0.004) {
    form(int(uIdx.x + 0.5), dir, a, p, rn, th, t, ol, ins, fw);
    ext += ol * uW.x; pat += ins * uW.x; pw += fw * uW.x;
  }
  if (uW.y > 0.03) {
    form(int(uIdx.y + 0.5), dir, a, p, rn, th, t, ol, ins, fw);
    ext += ol * uW.y; pat += ins * uW.y; pw += fw * uW.y;
  }
  if (uW.z > 0.03) {
    form(int(uIdx.z + 0.5), dir, a, p, rn, th, t, ol, ins, fw);
    ext += ol * uW.z; pat += ins * uW.z; pw += fw * uW.z;
  }
  ext = clamp(0.6 * ext, -0.25, 0.45);
  ext += 0.24 * dir.x * uBal * ss(0.0, 0.7, abs(dir.x));

  float edge = size * (1.0 + jag + ext);
  float body = 1.0 - ss(0.15 * edge, edge, r);
  float glow = exp(-1.4 * r * r / (edge * edge));
  float wisp = fbm((3.0 + 1.5 * uHigh) * w + vec2(2.0 * t, -1.5 * t));

  float m = clamp(0.85 * body + 0.45 * glow + 0.5 * (wisp - 0.5) * glow + 0.35 * (pat - 0.45) * pw * body, 0.0, 1.0);
  float hi = 0.35 * (wisp - 0.5) + 0.25 * pat * pw * body;
  vec3 c = mix(uC1, uC2, ss(0.08, 0.55, m));
  c = mix(c, uC4, g * ss(0.15, 0.7, m));
  c = mix(c, uC3, ss(0.6, 1.0, m + hi));

  float k = mix(0.3, 0.88, uOn) * mix(0.75, 1.15, uVol) * (1.0 + 0.12 * uKick) * (1.0 + 0.3 * uBal * clamp(w.x / size, -1.0, 1.0));
  float Y = dot(c, vec3(0.299, 0.587, 0.114));
  c = max(vec3(Y) + 1.1 * (c - vec3(Y)), 0.0);
  gl_FragColor = vec4(c * m * k, min(m * k, 1.0));
}
`;

export const CLOUD_BLUR_SHADER = /* glsl */ `
precision mediump float;
uniform sampler2D uTex;
uniform vec2 uPx;
void main() {
  vec2 uv = gl_FragCoord.xy * uPx;
  vec2 d = 4.5 * uPx;
  vec4 c = texture2D(uTex, uv) * 0.24;
  c += (texture2D(uTex, uv + vec2(d.x, 0.0)) + texture2D(uTex, uv - vec2(d.x, 0.0))) * 0.12;
  c += (texture2D(uTex, uv + vec2(0.0, d.y)) + texture2D(uTex, uv - vec2(0.0, d.y))) * 0.12;
  c += (texture2D(uTex, uv + d) + texture2D(uTex, uv - d)) * 0.07;
  c += (texture2D(uTex, uv + vec2(d.x, -d.y)) + texture2D(uTex, uv - vec2(d.x, -d.y))) * 0.07;
  gl_FragColor = c;
}
`;
