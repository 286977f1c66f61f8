// The welcome screen of the first start: the mark, the name and the subtitle come in to a short
// sound, then the screen fades away. It plays once per web-view storage, and again on request.
import { useEffect, useRef, useState, type RefObject } from 'react';

import { BrandMark } from '@/components/ui/brand-mark';
import { endLaunch } from '@/state/launch';
import { writeKey } from '@/state/storage';
import { useSelector } from '@/state/store';
import { startUpSettled } from '@/startup';

const EASE = 'cubic-bezier(0.2, 0.8, 0.2, 1)';
const FADE_AT_MS = 4700;
const FADE_MS = 420;
const FINISH_MS = 5140;
const REDUCED_FINISH_MS = 1600;
const VOLUME = 0.85;
const SKIP_KEYS = new Set(['Escape', 'Enter', ' ']);
// The sound waits for the page's start-up to settle, and no longer than this.
const START_WAIT_MS = 1000;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

type Parts = {
  root: RefObject<HTMLDivElement | null>;
  grid: RefObject<HTMLDivElement | null>;
  mark: RefObject<HTMLDivElement | null>;
  word: RefObject<HTMLHeadingElement | null>;
  subs: RefObject<HTMLParagraphElement | null>[];
};

// The timeline from t = 0; every animation keeps its end state.
function animate(parts: Parts): Animation[] {
  const run = (el: Element | null, frames: Keyframe[], delay: number, duration: number, easing = EASE) =>
    el ? [el.animate(frames, { delay, duration, easing, fill: 'both' })] : [];
  return [
    ...run(parts.grid.current, [{ opacity: 0 }, { opacity: 1 }], 100, 1400),
    ...run(
      parts.mark.current,
      [
        { opacity: 0, transform: 'translateY(6px) scale(0.82)' },
        { opacity: 1, transform: 'none' },
      ],
      500,
      900,
      'cubic-bezier(0.16, 1, 0.3, 1)',
    ),
    ...run(
      parts.word.current,
      [
        { opacity: 0, transform: 'translateY(8px)', filter: 'blur(4px)' },
        { opacity: 1, transform: 'none', filter: 'blur(0)' },
      ],
      1500,
      800,
    ),
    ...parts.subs.flatMap((sub, n) =>
      run(
        sub.current,
        [
          { opacity: 0, transform: 'translateY(6px)' },
          { opacity: 1, transform: 'none' },
        ],
        2100 + 160 * n,
        700,
      ),
    ),
    ...run(parts.root.current, [{ opacity: 1 }, { opacity: 0 }], FADE_AT_MS, FADE_MS, 'ease-in'),
  ];
}

function Showing({ onFinish }: { onFinish: () => void }) {
  const [reduced] = useState(prefersReducedMotion);
  const finishRef = useRef<() => void>(() => {});
  const parts: Parts = {
    root: useRef<HTMLDivElement>(null),
    grid: useRef<HTMLDivElement>(null),
    mark: useRef<HTMLDivElement>(null),
    word: useRef<HTMLHeadingElement>(null),
    subs: [useRef<HTMLParagraphElement>(null), useRef<HTMLParagraphElement>(null)],
  };

  useEffect(() => {
    let finished = false;
    let animations: Animation[] = [];
    let sound: HTMLAudioElement | null = null;
    let soundUrl: string | null = null;
    const finish = () => {
      if (finished) return;
      finished = true;
      writeKey('brenmoor.launched', '1');
      for (const a of animations) a.cancel();
      onFinish();
    };
    finishRef.current = finish;

    // Caught before anything underneath sees them: no field, terminal or shortcut gets these keys.
    const onKey = (event: KeyboardEvent) => {
      if (!SKIP_KEYS.has(event.key)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      finish();
    };
    window.addEventListener('keydown', onKey, true);

    let timer: ReturnType<typeof setTimeout> | undefined;
    let waitCap: ReturnType<typeof setTimeout> | undefined;
    let removed = false;
    if (reduced) {
      writeKey('brenmoor.launched', '1');
      timer = setTimeout(finish, REDUCED_FINISH_MS);
    } else {
      // t = 0 is now, when the screen is shown.
      const shownAt = performance.now();
      if (typeof Element.prototype.animate === 'function') animations = animate(parts);
      timer = setTimeout(finish, FINISH_MS);
      // The sound starts the media engine, which would hold the snapshot's answer: it waits for the
      // page's start-up to settle (at once on a replay), fetches its bytes and then plays from its
      // beginning: the web view's media engine never gets going on a sound from a `blob:` address
      // that was moved on before it played. A sound that cannot load or play leaves the animation
      // running silently.
      let soundAsked = false;
      const playSound = () => {
        clearTimeout(waitCap);
        if (removed || finished || soundAsked) return;
        soundAsked = true;
        import('./launch-sound')
          .then(({ launchSoundUrl }) => {
            if (removed || finished || performance.now() - shownAt >= FADE_AT_MS) return;
            soundUrl = launchSoundUrl();
            sound = new Audio(soundUrl);
            sound.volume = VOLUME;
            return sound.play();
          })
          .catch(() => {});
      };
      waitCap = setTimeout(playSound, START_WAIT_MS);
      void startUpSettled.then(playSound);
    }
    return () => {
      removed = true;
      sound?.pause();
      if (soundUrl) URL.revokeObjectURL(soundUrl);
      for (const a of animations) a.cancel();
      clearTimeout(timer);
      clearTimeout(waitCap);
      window.removeEventListener('keydown', onKey, true);
    };
    // The showing runs once per mount; its parts are fixed refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const hidden = reduced ? undefined : { opacity: 0 };
  return (
    <div
      ref={parts.root}
      id="launch"
      className="launch fixed inset-0 z-[100] flex flex-col items-center justify-center bg-background text-foreground"
      role="dialog"
      aria-label="Welcome to Brenmoor"
      onClick={() => finishRef.current()}
    >
      <div ref={parts.grid} className="launch-grid pointer-events-none absolute inset-0" style={hidden} />
      <div ref={parts.mark} className="launch-mark relative" style={hidden}>
        <BrandMark size={72} />
      </div>
      <h1
        ref={parts.word}
        className="launch-word relative mt-7 text-[40px] font-semibold tracking-[-0.035em]"
        style={hidden}
      >
        Brenmoor
      </h1>
      <p ref={parts.subs[0]} className="launch-sub relative mt-3 text-[15px] text-muted-foreground" style={hidden}>
        Claude Code and Codex, side by side.
      </p>
      <p ref={parts.subs[1]} className="launch-sub relative mt-1 text-[12px] text-faint" style={hidden}>
        Your agents, your machine, your say.
      </p>
      <button
        type="button"
        onClick={(event) => {
          event.stopPropagation();
          finishRef.current();
        }}
        className="absolute right-6 bottom-6 inline-flex items-center gap-2 rounded-md px-2 py-1 text-[12.5px] text-muted-foreground hover:text-foreground"
      >
        Skip
        <kbd className="kbd">Esc</kbd>
      </button>
    </div>
  );
}

export function LaunchScreen() {
  const showing = useSelector((s) => s.launch);
  if (showing === 0) return null;
  return <Showing key={showing} onFinish={endLaunch} />;
}
