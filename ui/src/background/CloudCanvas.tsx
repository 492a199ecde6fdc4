// Draws the cloud with WebGL 1 directly: the cloud into a small texture, blurred up
// onto a canvas a quarter of the displayed size. With motion on it glides toward each
// new target at about 60 frames a second (half that without focus); with motion off
// it draws once per change and never loops.

import { useEffect, useRef } from 'react';
import { FORM_COUNT, strongestForms } from './forms';
import { flattenTarget, GLIDE_SIZE, glideAll, kickStep, kickUniform, type Kick } from './glide';
import { CLOUD_BLUR_SHADER, CLOUD_FRAGMENT_SHADER, CLOUD_VERTEX_SHADER } from './shaders';
import type { CloudTarget } from './target';

export interface CloudCanvasProps {
  target: CloudTarget;
  pulse: number;
  motion: boolean;
}

const CANVAS_SCALE = 0.25;
const TEXTURE_SCALE = 0.6;
const FRAME_MS = 15;
const FRAME_MS_UNFOCUSED = 32;
const STILL_PHASE = 0.9;
const TAU = Math.PI * 2;

const CLOUD_UNIFORMS = [
  'uRes',
  'uPhase',
  'uBeat',
  'uC1',
  'uC2',
  'uC3',
  'uC4',
  'uLow',
  'uHigh',
  'uKick',
  'uOn',
  'uVol',
  'uBal',
  'uSeed',
  'uIdx',
  'uW',
] as const;
type CloudUniform = (typeof CLOUD_UNIFORMS)[number];

function compile(gl: WebGLRenderingContext, type: number, src: string): WebGLShader | null {
  const sh = gl.createShader(type);
  if (!sh) return null;
  gl.shaderSource(sh, src);
  gl.compileShader(sh);
  if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) console.error('cloud shader:', gl.getShaderInfoLog(sh));
  return sh;
}

function link(gl: WebGLRenderingContext, vs: WebGLShader | null, fsSrc: string): WebGLProgram | null {
  const fs = compile(gl, gl.FRAGMENT_SHADER, fsSrc);
  const prog = gl.createProgram();
  if (!prog || !vs || !fs) return null;
  gl.attachShader(prog, vs);
  gl.attachShader(prog, fs);
  gl.linkProgram(prog);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
    gl.deleteProgram(prog);
    return null;
  }
  return prog;
}

interface Drawing {
  /** Draws one frame now. */
  draw(): void;
  dispose(): void;
}

function setUp(
  canvas: HTMLCanvasElement,
  goal: Float32Array,
  motion: boolean,
  takeKick: () => boolean,
): Drawing | null {
  const gl = canvas.getContext('webgl', { premultipliedAlpha: true, alpha: true, antialias: false });
  if (!gl) return null;
  const vs = compile(gl, gl.VERTEX_SHADER, CLOUD_VERTEX_SHADER);
  const cloud = link(gl, vs, CLOUD_FRAGMENT_SHADER);
  const blur = cloud ? link(gl, vs, CLOUD_BLUR_SHADER) : null;
  if (vs) gl.deleteShader(vs);
  if (!cloud || !blur) {
    if (cloud) gl.deleteProgram(cloud);
    return null;
  }

  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const cloudP = gl.getAttribLocation(cloud, 'p');
  const blurP = gl.getAttribLocation(blur, 'p');
  const loc = {} as Record<CloudUniform, WebGLUniformLocation | null>;
  for (const n of CLOUD_UNIFORMS) loc[n] = gl.getUniformLocation(cloud, n);
  const uTex = gl.getUniformLocation(blur, 'uTex');
  const uPx = gl.getUniformLocation(blur, 'uPx');

  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  const fb = gl.createFramebuffer();
  let texW = 0;
  let texH = 0;

  const fit = () => {
    const w = Math.max(2, Math.round(CANVAS_SCALE * canvas.clientWidth));
    const h = Math.max(2, Math.round(CANVAS_SCALE * canvas.clientHeight));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const tw = Math.max(2, Math.round(TEXTURE_SCALE * canvas.width));
    const th = Math.max(2, Math.round(TEXTURE_SCALE * canvas.height));
    if (tw !== texW || th !== texH) {
      texW = tw;
      texH = th;
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, tw, th, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
  };

  // current values start at the target, at rest
  const cur = new Float32Array(GLIDE_SIZE);
  cur.set(goal);
  const vel = new Float32Array(GLIDE_SIZE);
  const kick: Kick = { kick: 0, velocity: 0 };
  const idx = new Float32Array(3);
  const wts = new Float32Array(3);
  const forms = cur.subarray(17, 17 + FORM_COUNT);
  let phase = 0;
  let beat = 0;
  let last: number | null = null;

  const draw = () => {
    const now = performance.now();
    const dt = last === null ? 0 : Math.min(0.1, (now - last) / 1000);
    last = now;
    if (motion) {
      glideAll(cur, vel, goal, dt);
      kickStep(kick, takeKick(), dt);
      phase += dt * (0.07 + 0.09 * cur[13]!);
      beat = (beat + 2.6 * dt) % TAU;
    } else {
      cur.set(goal);
      vel.fill(0);
      kick.kick = 0;
      kick.velocity = 0;
    }
    fit();
    strongestForms(forms, idx, wts);

    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.viewport(0, 0, texW, texH);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.useProgram(cloud);
    gl.uniform2f(loc.uRes, texW, texH);
    gl.uniform1f(loc.uPhase, motion ? phase : STILL_PHASE);
    gl.uniform1f(loc.uBeat, beat);
    gl.uniform3f(loc.uC1, cur[0]!, cur[1]!, cur[2]!);
    gl.uniform3f(loc.uC2, cur[3]!, cur[4]!, cur[5]!);
    gl.uniform3f(loc.uC3, cur[6]!, cur[7]!, cur[8]!);
    gl.uniform3f(loc.uC4, cur[9]!, cur[10]!, cur[11]!);
    gl.uniform1f(loc.uLow, cur[12]!);
    gl.uniform1f(loc.uHigh, cur[13]!);
    gl.uniform1f(loc.uKick, kickUniform(kick.kick));
    gl.uniform1f(loc.uOn, cur[14]!);
    gl.uniform1f(loc.uVol, cur[15]!);
    gl.uniform1f(loc.uBal, cur[16]!);
    gl.uniform1f(loc.uSeed, cur[GLIDE_SIZE - 1]!);
    gl.uniform3f(loc.uIdx, idx[0]!, idx[1]!, idx[2]!);
    gl.uniform3f(loc.uW, wts[0]!, wts[1]!, wts[2]!);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.enableVertexAttribArray(cloudP);
    gl.vertexAttribPointer(cloudP, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);

    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.useProgram(blur);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.uniform1i(uTex, 0);
    gl.uniform2f(uPx, 1 / canvas.width, 1 / canvas.height);
    gl.enableVertexAttribArray(blurP);
    gl.vertexAttribPointer(blurP, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  };

  return {
    draw,
    dispose() {
      gl.deleteFramebuffer(fb);
      gl.deleteTexture(tex);
      gl.deleteBuffer(buffer);
      gl.deleteProgram(cloud);
      gl.deleteProgram(blur);
    },
  };
}

export function CloudCanvas({ target, pulse, motion }: CloudCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const goal = useRef<Float32Array | null>(null);
  if (goal.current === null) {
    goal.current = new Float32Array(GLIDE_SIZE);
    flattenTarget(target, goal.current);
  }
  const redraw = useRef<(() => void) | null>(null);
  const kickDue = useRef(false);
  const seenPulse = useRef(pulse);
  const seenTarget = useRef(target);

  useEffect(() => {
    const el = canvas.current;
    const g = goal.current;
    if (!el || !g) return;
    kickDue.current = false;
    const takeKick = () => {
      const k = kickDue.current;
      kickDue.current = false;
      return k;
    };
    const drawing = setUp(el, g, motion, takeKick);
    if (!drawing) return;
    let alive = true;
    let frame: number | null = null;
    let lastDrawn = -Infinity;

    if (motion) {
      const loop = (now: number) => {
        frame = requestAnimationFrame(loop);
        if (document.hidden) return;
        const gap = document.hasFocus() ? FRAME_MS : FRAME_MS_UNFOCUSED;
        if (now - lastDrawn < gap) return;
        lastDrawn = now;
        drawing.draw();
      };
      frame = requestAnimationFrame(loop);
      redraw.current = null;
    } else {
      redraw.current = () => {
        if (alive) drawing.draw();
      };
    }
    drawing.draw();
    const resize = new ResizeObserver(() => {
      if (alive) drawing.draw();
    });
    resize.observe(el);

    return () => {
      alive = false;
      redraw.current = null;
      if (frame !== null) cancelAnimationFrame(frame);
      resize.disconnect();
      drawing.dispose();
    };
  }, [motion]);

  useEffect(() => {
    if (seenTarget.current === target) return;
    seenTarget.current = target;
    if (goal.current) flattenTarget(target, goal.current);
    redraw.current?.();
  }, [target]);

  useEffect(() => {
    if (seenPulse.current === pulse) return;
    seenPulse.current = pulse;
    if (motion) kickDue.current = true;
    else redraw.current?.();
  }, [pulse, motion]);

  return <canvas ref={canvas} className="calm-cloud" />;
}
