// The page's icons: each one glyph of the Phosphor set in the light weight (the guide's check also in
// bold), read as SVG text when the page is built. Only the glyphs named here reach the bundle, and
// each costs one string: no component per weight is built when the page starts. Every glyph of the
// set used here is a single <path>; the page keeps its path data and draws it as an element.

import arrowCounterClockwiseLight from '@phosphor-icons/core/assets/light/arrow-counter-clockwise-light.svg?raw';
import arrowRightLight from '@phosphor-icons/core/assets/light/arrow-right-light.svg?raw';
import arrowsInLight from '@phosphor-icons/core/assets/light/arrows-in-light.svg?raw';
import arrowsOutLight from '@phosphor-icons/core/assets/light/arrows-out-light.svg?raw';
import caretDownLight from '@phosphor-icons/core/assets/light/caret-down-light.svg?raw';
import caretRightLight from '@phosphor-icons/core/assets/light/caret-right-light.svg?raw';
import checkLight from '@phosphor-icons/core/assets/light/check-light.svg?raw';
import circleDashedLight from '@phosphor-icons/core/assets/light/circle-dashed-light.svg?raw';
import circleLight from '@phosphor-icons/core/assets/light/circle-light.svg?raw';
import clockLight from '@phosphor-icons/core/assets/light/clock-light.svg?raw';
import compassLight from '@phosphor-icons/core/assets/light/compass-light.svg?raw';
import copyLight from '@phosphor-icons/core/assets/light/copy-light.svg?raw';
import dotsThreeLight from '@phosphor-icons/core/assets/light/dots-three-light.svg?raw';
import folderLight from '@phosphor-icons/core/assets/light/folder-light.svg?raw';
import folderPlusLight from '@phosphor-icons/core/assets/light/folder-plus-light.svg?raw';
import folderSimpleLight from '@phosphor-icons/core/assets/light/folder-simple-light.svg?raw';
import gitBranchLight from '@phosphor-icons/core/assets/light/git-branch-light.svg?raw';
import gitCommitLight from '@phosphor-icons/core/assets/light/git-commit-light.svg?raw';
import keyLight from '@phosphor-icons/core/assets/light/key-light.svg?raw';
import keyboardLight from '@phosphor-icons/core/assets/light/keyboard-light.svg?raw';
import magnifyingGlassLight from '@phosphor-icons/core/assets/light/magnifying-glass-light.svg?raw';
import monitorLight from '@phosphor-icons/core/assets/light/monitor-light.svg?raw';
import moonLight from '@phosphor-icons/core/assets/light/moon-light.svg?raw';
import planetLight from '@phosphor-icons/core/assets/light/planet-light.svg?raw';
import plugsLight from '@phosphor-icons/core/assets/light/plugs-light.svg?raw';
import plusLight from '@phosphor-icons/core/assets/light/plus-light.svg?raw';
import prohibitLight from '@phosphor-icons/core/assets/light/prohibit-light.svg?raw';
import robotLight from '@phosphor-icons/core/assets/light/robot-light.svg?raw';
import sealCheckLight from '@phosphor-icons/core/assets/light/seal-check-light.svg?raw';
import shieldCheckLight from '@phosphor-icons/core/assets/light/shield-check-light.svg?raw';
import sparkleLight from '@phosphor-icons/core/assets/light/sparkle-light.svg?raw';
import sunLight from '@phosphor-icons/core/assets/light/sun-light.svg?raw';
import terminalWindowLight from '@phosphor-icons/core/assets/light/terminal-window-light.svg?raw';
import trashLight from '@phosphor-icons/core/assets/light/trash-light.svg?raw';
import trayLight from '@phosphor-icons/core/assets/light/tray-light.svg?raw';
import warningCircleLight from '@phosphor-icons/core/assets/light/warning-circle-light.svg?raw';
import xLight from '@phosphor-icons/core/assets/light/x-light.svg?raw';
import checkBold from '@phosphor-icons/core/assets/bold/check-bold.svg?raw';

// The path data of a glyph's one <path>, drawn on a 256 by 256 grid.
export type Glyph = { readonly path: string };

// A glyph file of any other shape stops the page's tests (they import every glyph) rather than
// losing part of its drawing.
export function glyph(svg: string): Glyph {
  const path = /^<svg [^>]*><path d="(M[^"]*)"\/><\/svg>\s*$/.exec(svg)?.[1];
  if (path === undefined) throw new Error(`not a single-path glyph: ${svg.slice(0, 80)}`);
  return { path };
}

export const ArrowCounterClockwise = glyph(arrowCounterClockwiseLight);
export const ArrowRight = glyph(arrowRightLight);
export const ArrowsIn = glyph(arrowsInLight);
export const ArrowsOut = glyph(arrowsOutLight);
export const CaretDown = glyph(caretDownLight);
export const CaretRight = glyph(caretRightLight);
export const Check = glyph(checkLight);
export const Circle = glyph(circleLight);
export const CircleDashed = glyph(circleDashedLight);
export const Clock = glyph(clockLight);
export const Compass = glyph(compassLight);
export const Copy = glyph(copyLight);
export const DotsThree = glyph(dotsThreeLight);
export const Folder = glyph(folderLight);
export const FolderPlus = glyph(folderPlusLight);
export const FolderSimple = glyph(folderSimpleLight);
export const GitBranch = glyph(gitBranchLight);
export const GitCommit = glyph(gitCommitLight);
export const Key = glyph(keyLight);
export const Keyboard = glyph(keyboardLight);
export const MagnifyingGlass = glyph(magnifyingGlassLight);
export const Monitor = glyph(monitorLight);
export const Moon = glyph(moonLight);
export const Planet = glyph(planetLight);
export const Plugs = glyph(plugsLight);
export const Plus = glyph(plusLight);
export const Prohibit = glyph(prohibitLight);
export const Robot = glyph(robotLight);
export const SealCheck = glyph(sealCheckLight);
export const ShieldCheck = glyph(shieldCheckLight);
export const Sparkle = glyph(sparkleLight);
export const Sun = glyph(sunLight);
export const TerminalWindow = glyph(terminalWindowLight);
export const Trash = glyph(trashLight);
export const Tray = glyph(trayLight);
export const WarningCircle = glyph(warningCircleLight);
export const X = glyph(xLight);
export const CheckBold = glyph(checkBold);
