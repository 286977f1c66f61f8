// The terminals' colours: the 16 ANSI colours of each theme and the 256-colour palette, in which
// violets, purples, magentas and pinks are turned to blue tones.

export type Ansi16 = {
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
};

export const darkAnsi: Ansi16 = {
  black: '#1b2230',
  red: '#ff7b72',
  green: '#7ee2a8',
  yellow: '#f2cc60',
  blue: '#79b8ff',
  magenta: '#9bbcf0',
  cyan: '#76e3ea',
  white: '#c9ccd6',
  brightBlack: '#6b7080',
  brightRed: '#ffa198',
  brightGreen: '#a6f0c2',
  brightYellow: '#f8e08e',
  brightBlue: '#a5d0ff',
  brightMagenta: '#c2d6f7',
  brightCyan: '#b3f0f5',
  brightWhite: '#ffffff',
};

export const lightAnsi: Ansi16 = {
  black: '#2a2c33',
  red: '#cf222e',
  green: '#1a7f37',
  yellow: '#9a6700',
  blue: '#0969da',
  magenta: '#3b6aa0',
  cyan: '#1b7c83',
  white: '#6e7781',
  brightBlack: '#57606a',
  brightRed: '#a40e26',
  brightGreen: '#116329',
  brightYellow: '#7d4e00',
  brightBlue: '#2f8cf5',
  brightMagenta: '#4f7fbf',
  brightCyan: '#0e6a70',
  brightWhite: '#24292f',
};

export const selectionColours = { dark: 'rgba(74,155,255,0.32)', light: 'rgba(47,140,245,0.22)' };

const LEVELS = [0, 95, 135, 175, 215, 255];
const BLUE_HUE = 212;

const hex = (channels: number[]) =>
  '#' +
  channels
    .map((v) => Math.floor(Math.min(255, Math.max(0, v)) + 0.5).toString(16).padStart(2, '0'))
    .join('');

function cubeColour(k: number): string {
  const i = k - 16;
  let [r, g, b] = [LEVELS[Math.floor(i / 36)], LEVELS[Math.floor(i / 6) % 6], LEVELS[i % 6]];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const c = max - min;
  if (c > 30) {
    let hue: number;
    if (max === r) hue = (60 * (g - b)) / c;
    else if (max === g) hue = 60 * ((b - r) / c + 2);
    else hue = 60 * ((r - g) / c + 4);
    if (hue < 0) hue += 360;
    if (hue > 250 && hue < 345) {
      const m = (max + min) / 2;
      const x = c * (1 - Math.abs(((BLUE_HUE / 60) % 2) - 1));
      [r, g, b] = [m - c / 2, x + m - c / 2, c + m - c / 2];
    }
  }
  return hex([r, g, b]);
}

// Colours 16 to 255: the 6×6×6 cube with its purples turned blue, then 24 greys.
export function extendedPalette(): string[] {
  const colours: string[] = [];
  for (let k = 16; k <= 231; k += 1) colours.push(cubeColour(k));
  for (let j = 0; j < 24; j += 1) colours.push(hex([8 + 10 * j, 8 + 10 * j, 8 + 10 * j]));
  return colours;
}
