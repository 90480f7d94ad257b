// 32-bit float WAV files, as vsthost reads and writes them.
import { readFileSync, writeFileSync } from 'node:fs';

export function writeFloatWav(path, samples, sampleRate = 44100, channels = 1) {
  const data = samples.length * 4;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0); b.writeUInt32LE(36 + data, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(3, 20);  // IEEE float
  b.writeUInt16LE(channels, 22); b.writeUInt32LE(sampleRate, 24);
  b.writeUInt32LE(sampleRate * channels * 4, 28); b.writeUInt16LE(channels * 4, 32); b.writeUInt16LE(32, 34);
  b.write('data', 36); b.writeUInt32LE(data, 40);
  for (let i = 0; i < samples.length; ++i) b.writeFloatLE(samples[i], 44 + 4 * i);
  writeFileSync(path, b);
}

// { sampleRate, channels, samples (interleaved Float32Array) }; throws on
// anything but 32-bit float.
export function readFloatWav(path) {
  const b = readFileSync(path);
  if (b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error(`${path}: not a WAV file`);
  let format = null;
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4), body = at + 8;
    if (id === 'fmt ') {
      let tag = b.readUInt16LE(body);
      if (tag === 0xfffe) tag = b.readUInt16LE(body + 24);  // extensible: the subformat's tag
      format = { tag, channels: b.readUInt16LE(body + 2), sampleRate: b.readUInt32LE(body + 4),
                 bits: b.readUInt16LE(body + 14) };
    } else if (id === 'data') {
      if (!format || format.tag !== 3 || format.bits !== 32) throw new Error(`${path}: not 32-bit float`);
      const count = Math.floor(Math.min(size, b.length - body) / 4);
      const samples = new Float32Array(count);
      for (let i = 0; i < count; ++i) samples[i] = b.readFloatLE(body + 4 * i);
      return { sampleRate: format.sampleRate, channels: format.channels, samples };
    }
    at = body + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}
