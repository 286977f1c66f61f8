// Serves the built page the way the desktop host does (with the content security policy and the
// bundle's hash-source) on a loopback port, and drives it with Debian's Chromium.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect, inject } from 'vitest';

export const dist = fileURLToPath(new URL('../../dist/', import.meta.url));

// The policy the desktop host sends, from the one file both sides read.
const basePolicy = readFileSync(fileURLToPath(new URL('../../content-security-policy.txt', import.meta.url)), 'utf8').trim();

export function pagePolicy(): string {
  const hashes = readdirSync(join(dist, 'assets'))
    .filter((name) => name.endsWith('.js'))
    .map((name) => `'sha256-${createHash('sha256').update(readFileSync(join(dist, 'assets', name))).digest('base64')}'`);
  return basePolicy.replace("script-src 'self'", `script-src 'self' ${hashes.join(' ')}`);
}

const types: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.mp3': 'audio/mpeg',
};

export async function servePage(): Promise<{ url: string; close: () => Promise<void> }> {
  const policy = pagePolicy();
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dist, path));
    if (!file.startsWith(dist) || path === '/' || !extname(file)) file = join(dist, 'index.html');
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      body = readFileSync(join(dist, 'index.html'));
      file = join(dist, 'index.html');
    }
    const headers: Record<string, string> = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export const browserOptions = {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
};

declare module 'vitest' {
  export interface ProvidedContext {
    // The browser the page suite's global setup started, shared by its files.
    browserEndpoint?: string;
  }
}

// The suite's shared browser when its global setup started one (tests/page/browser-setup.ts),
// else one of the file's own.
export function launchBrowser(): Promise<Browser> {
  const endpoint = inject('browserEndpoint');
  return endpoint ? chromium.connect(endpoint) : chromium.launch(browserOptions);
}

// Holds back the requests whose address matches `pattern` until the returned function is called:
// a part the page loads on demand arrives late, as on a busy machine.
export async function holdRequests(target: BrowserContext | Page, pattern: RegExp): Promise<() => void> {
  let go = () => {};
  const gate = new Promise<void>((resolve) => (go = resolve));
  await target.route(pattern, async (route) => {
    await gate;
    await route.continue();
  });
  return go;
}

// What each suite's page has fetched so far, by address (the page's own timing entries are gone
// once a test installs the page clock).
const fetchedBy = new WeakMap<Page, string[]>();

// Waits until the page has fetched and run the code of the parts it loads on demand named in
// `parts` (the stems of their files): a test that stops the page's clock before using such a part
// would otherwise wait for ever for the renderer to show it.
export async function partsLoaded(p: Page, parts: string[]): Promise<void> {
  const addresses = () =>
    parts.map((stem) => fetchedBy.get(p)?.find((url) => new RegExp(`/${stem}-[^/]*\\.js$`).test(url)));
  await expect.poll(() => addresses().every(Boolean)).toBe(true);
  // Importing an address the page has imported gives its module once it has run. (A text, so that
  // the test runner leaves its import as the page's own.)
  await p.evaluate(`Promise.all(${JSON.stringify(addresses())}.map((url) => import(url))).then(() => null)`);
}

export type PageSuite = { server: { url: string }; context: BrowserContext; page: Page; problems: string[] };

// `launchScreen`: the welcome screen plays as on a first start; without it every page starts as
// one that has seen the welcome already, so the screen covers nothing under test.
export type SuiteOptions = BrowserContextOptions & { launchScreen?: boolean };

// Registers the hooks of a page suite: one server and browser for the file, a fresh context and
// page for each test, with the page's errors collected in `problems`.
export function pageSuite(
  { launchScreen = false, ...options }: SuiteOptions = {},
  init?: (page: Page) => Promise<unknown>,
): PageSuite {
  let browser: Browser | undefined;
  let server: { url: string; close: () => Promise<void> } | undefined;
  const suite = { problems: [] } as unknown as PageSuite;
  beforeAll(async () => {
    server = await servePage();
    suite.server = server;
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  beforeEach(async () => {
    suite.context = await browser!.newContext(options);
    suite.page = await suite.context.newPage();
    const fetched: string[] = [];
    fetchedBy.set(suite.page, fetched);
    suite.page.on('requestfinished', (request) => fetched.push(request.url()));
    if (!launchScreen) {
      await suite.page.addInitScript(() => {
        try {
          if (localStorage.getItem('brenmoor.launched') === null) localStorage.setItem('brenmoor.launched', '1');
        } catch {
          // Storage refused: nothing to set.
        }
      });
    }
    const problems: string[] = [];
    suite.problems = problems;
    suite.page.on('pageerror', (error) => problems.push(String(error)));
    suite.page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text());
    });
    await init?.(suite.page);
  });
  afterEach(async () => {
    await suite.context?.close();
  });
  return suite;
}

// Waits until the pane is open and settled (the page's own judgement: its open or attach has
// answered, its tile placed it at the area's current size, its emulator has the size its slot shows
// with no resize waiting, and every byte handed to it is parsed). Every case that acts on a pane's
// cells, size or selection waits through this first, so that a late fit cannot move them under it.
// A pane brought back at start-up comes only once the page has listed the running terminals, so
// the helper first waits for the pane to be there.
export async function paneSettled(p: Page, id: string): Promise<void> {
  await expect
    .poll(() => p.evaluate((paneId) => window.__vellicorTerms?.W.panes.has(paneId) ?? false, id), { message: `pane ${id} did not open` })
    .toBe(true);
  const settled = await p.evaluate((paneId) => window.__vellicorTerms!.settled(paneId), id);
  expect(settled, `pane ${id} was closed before it settled`).toBe(true);
}
