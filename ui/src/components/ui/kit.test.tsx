import robotLight from '@phosphor-icons/core/assets/light/robot-light.svg?raw';
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';

import { Badge } from './badge';
import { BrandMark } from './brand-mark';
import { Button } from './button';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from './collapsible';
import { CopyButton } from './copy-button';
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from './dialog';
import { DropdownMenu, DropdownMenuShortcut, DropdownMenuTrigger } from './dropdown-menu';
import * as glyphs from './glyphs';
import { CheckBold, glyph, Robot } from './glyphs';
import { Icon } from './icon';
import { Input } from './input';
import { ProviderAvatar, ProviderLogo } from './provider-logo';
import { Select } from './select';
import { StatusGlyph } from './status-glyph';
import { Tabs, TabsContent, TabsList, TabsTrigger } from './tabs';
import { rowClearance, Tooltip, TooltipProvider, TooltipTrigger } from './tooltip';

const html = (element: ReactElement) => renderToStaticMarkup(element);

function attributes(element: ReactElement, slot: string): Record<string, string> {
  const markup = html(element);
  const tag = markup.match(new RegExp(`<[^>]*data-slot="${slot}"[^>]*>`))?.[0];
  if (!tag) throw new Error(`no ${slot} in ${markup}`);
  return Object.fromEntries([...tag.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
}

describe('kit controls', () => {
  it.each<[string, ReactElement, Record<string, string>]>([
    ['button', <Button>Go</Button>, { 'data-variant': 'default', 'data-size': 'default' }],
    ['button', <Button variant="outline" size="icon-sm" />, { 'data-variant': 'outline', 'data-size': 'icon-sm' }],
    ['button', <Button asChild variant="link"><a href="#x">x</a></Button>, { 'data-variant': 'link', href: '#x' }],
    ['badge', <Badge variant="destructive">!</Badge>, { 'data-variant': 'destructive' }],
    ['input', <Input placeholder="/home/you/src" />, { placeholder: '/home/you/src' }],
    [
      'select',
      <Select id="provider" required value="a" onValueChange={() => {}} options={[{ value: 'a', text: 'A' }]} />,
      { id: 'provider', role: 'combobox', 'aria-required': 'true' },
    ],
    ['copy-button', <CopyButton text="x" />, { 'data-variant': 'ghost', 'data-size': 'icon-xs', 'aria-label': 'Copy' }],
    ['copy-button', <CopyButton text="x" withText label="Copy id" />, { 'data-size': 'xs', 'aria-label': 'Copy id' }],
    ['dropdown-menu-trigger', <DropdownMenu><DropdownMenuTrigger>Menu</DropdownMenuTrigger></DropdownMenu>, { 'aria-haspopup': 'menu' }],
    ['dropdown-menu-shortcut', <DropdownMenuShortcut>Ctrl+K</DropdownMenuShortcut>, {}],
    ['tooltip-trigger', <TooltipProvider><Tooltip><TooltipTrigger>?</TooltipTrigger></Tooltip></TooltipProvider>, {}],
    ['tabs-list', <Tabs defaultValue="a"><TabsList variant="line"><TabsTrigger value="a">A</TabsTrigger></TabsList></Tabs>, { 'data-variant': 'line' }],
    ['tabs-trigger', <Tabs defaultValue="a"><TabsList><TabsTrigger value="a">A</TabsTrigger></TabsList></Tabs>, { 'data-state': 'active' }],
    ['tabs-content', <Tabs defaultValue="a"><TabsContent value="a">A</TabsContent></Tabs>, { 'data-state': 'active' }],
    ['tabs', <Tabs defaultValue="a" />, { 'data-orientation': 'horizontal' }],
    ['collapsible-trigger', <Collapsible open><CollapsibleTrigger>T</CollapsibleTrigger></Collapsible>, { 'data-state': 'open' }],
    ['collapsible-content', <Collapsible open><CollapsibleContent>C</CollapsibleContent></Collapsible>, { 'data-state': 'open' }],
    ['dialog-header', <DialogHeader />, {}],
    ['dialog-footer', <DialogFooter />, {}],
    ['dialog-title', <Dialog open><DialogTitle>New agent</DialogTitle></Dialog>, {}],
    ['dialog-description', <Dialog open><DialogDescription>Text</DialogDescription></Dialog>, {}],
  ])('%s carries its data attributes', (slot, element, expected) => {
    expect(attributes(element, slot)).toMatchObject(expected);
  });

  it.each<[string, ReactElement, string, string]>([
    ['button height', <Button className="h-12" />, 'h-12', 'h-9'],
    ['button padding', <Button size="lg" className="px-1" />, 'px-1', 'px-6'],
    ['badge colour', <Badge className="bg-attention" />, 'bg-attention', 'bg-primary'],
    ['input height', <Input className="h-7" />, 'h-7', 'h-9'],
    ['tabs trigger text', <Tabs defaultValue="a"><TabsList><TabsTrigger value="a" className="text-sm/5">A</TabsTrigger></TabsList></Tabs>, 'text-sm/5', 'text-sm '],
  ])('a later class wins a conflict: %s', (_name, element, kept, dropped) => {
    const classes = ` ${html(element).match(/class="([^"]*)"/g)?.join(' ')} `;
    expect(classes).toContain(kept);
    expect(classes).not.toContain(` ${dropped.trim()} `);
  });

  it('passes other properties through', () => {
    expect(attributes(<Button disabled type="submit" aria-label="Save" />, 'button')).toMatchObject({ type: 'submit', 'aria-label': 'Save' });
    expect(html(<Button disabled />)).toContain('disabled=""');
  });
});

describe('icons', () => {
  it('draws the light weight, hidden unless labelled', () => {
    const hidden = html(<Icon icon={Robot} />);
    const d = robotLight.match(/<path d="([^"]*)"/)?.[1];
    expect(d).toMatch(/^M/);
    expect(hidden).toBe(
      `<svg xmlns="http://www.w3.org/2000/svg" width="1em" height="1em" fill="currentColor" viewBox="0 0 256 256" aria-hidden="true"><path d="${d}"></path></svg>`,
    );
    expect(html(<Icon icon={Robot} size={20} className="x" />)).toMatch(/^<svg [^>]*width="20" height="20"[^>]*class="x"[^>]*>/);
    expect(html(<Icon icon={Robot} label="Agent" size={20} />)).toMatch(/aria-label="Agent".*role="img"|role="img".*aria-label="Agent"/);
    expect(html(<Icon icon={Robot} label="Agent" />)).not.toContain('aria-hidden');
  });

  it('holds every glyph as the path data of its one path', () => {
    for (const [name, value] of Object.entries(glyphs)) {
      if (typeof value === 'function') continue;
      expect(value.path, name).toMatch(/^M[-0-9.,a-zA-Z ]+$/);
    }
    expect(glyph('<svg viewBox="0 0 256 256"><path d="M1,2L3,4Z"/></svg>\n').path).toBe('M1,2L3,4Z');
    for (const svg of ['<svg viewBox="0 0 256 256"><path d="M1,2Z"/><circle r="2"/></svg>', '<svg><rect width="2"/></svg>', '']) {
      expect(() => glyph(svg), svg).toThrow();
    }
    expect(CheckBold.path).not.toBe(glyphs.Check.path);
  });

  it('holds every icon the interface names', () => {
    const named = [
      'ArrowRight', 'Prohibit', 'Robot', 'Check', 'CaretDown', 'CaretRight', 'CircleDashed', 'Circle', 'Clock', 'Copy', 'FolderPlus',
      'GitCommit', 'Tray', 'Key', 'Keyboard', 'Planet', 'ArrowsOut', 'ArrowsIn', 'Monitor', 'Moon', 'Plus', 'ArrowCounterClockwise',
      'MagnifyingGlass', 'ShieldCheck', 'Sparkle', 'TerminalWindow', 'Sun', 'Plugs', 'X', 'Trash', 'WarningCircle', 'SealCheck',
      'GitBranch', 'Folder', 'Compass',
    ];
    expect(named.filter((name) => !Object.hasOwn(glyphs, name))).toEqual([]);
  });
});

describe('marks', () => {
  it.each([
    ['claude', 'claude'],
    ['fake-claude', 'claude'],
    ['CLAUDE-next', 'claude'],
    ['codex', 'codex'],
    ['fake-codex', 'codex'],
    ['openai-o', 'codex'],
  ])('%s draws the %s mark', (provider, tone) => {
    const markup = html(<ProviderLogo provider={provider} />);
    expect(markup).toContain(`data-tone="${tone}"`);
    expect(markup).toContain('aria-hidden="true"');
    if (tone === 'claude') expect(markup).toContain('fill="#D97757"');
    else expect(markup).toContain('fill-rule="evenodd"');
  });

  it('draws the robot for an unknown provider', () => {
    expect(html(<ProviderLogo provider="gemini" size={22} />)).toBe(html(<Icon icon={Robot} size={22} />));
  });

  it.each([
    [20, 5, 12, '1.5'],
    [44, 11, 26, '1.2'],
    [72, 17, 43, '1.2'],
    [10, 4, 6, '1.5'],
  ])('BrandMark at %i px: radius %i, glyph %i px, stroke %s', (size, radius, glyph, stroke) => {
    const markup = html(<BrandMark size={size} />);
    expect(markup).toContain(`width:${size}px;height:${size}px;border-radius:${radius}px`);
    expect(markup).toContain(`width="${glyph}" height="${glyph}"`);
    expect(markup).toContain(`stroke-width="${stroke}"`);
  });

  it.each([
    [28, 6, 17],
    [22, 4, 14],
    [10, 3, 6],
  ])('ProviderAvatar at %i px: radius %i, logo %i px', (size, radius, logo) => {
    const markup = html(<ProviderAvatar provider="claude" size={size} />);
    expect(markup).toContain(`border-radius:${radius}px`);
    expect(markup).toContain('class="avatar');
    expect(markup).toContain(`width="${logo}"`);
  });

  it.each([
    ['needs-approval', 'text-attention'],
    ['needs-answer', 'text-attention'],
    ['failed', 'text-destructive'],
    ['working', 'text-muted-foreground'],
    ['exited', 'text-muted-foreground'],
  ])('StatusGlyph %s carries its state and colour', (state, colour) => {
    const markup = html(<StatusGlyph state={state} />);
    expect(markup).toContain(`data-state="${state}"`);
    expect(markup).toContain(colour);
    expect(markup).toContain('width="14"');
    expect(markup).toContain('aria-hidden="true"');
  });

  it('draws stopped and exited alike, and another drawing for each other key', () => {
    const body = (state: string) => html(<StatusGlyph state={state} />).replace(/^<svg[^>]*>/, '');
    const keys = ['working', 'starting', 'idle', 'needs-approval', 'needs-answer', 'failed', 'blocked', 'signin', 'stopped'];
    expect(new Set(keys.map(body)).size).toBe(keys.length);
    expect(body('exited')).toBe(body('stopped'));
  });
});

describe("a tooltip's distance from its trigger", () => {
  // A row from 10 to 210 across and 100 to 134 down, its trigger from 20 to 150 and 105 to 129.
  const row = { left: 10, right: 210, top: 100, bottom: 134 };
  const trigger = { left: 20, right: 150, top: 105, bottom: 129 };
  it.each([
    ['right', 60],
    ['left', 10],
    ['top', 5],
    ['bottom', 5],
  ] as const)('on the %s is how far the row reaches past it there: %i', (side, distance) => {
    expect(rowClearance(trigger, row, side)).toBe(distance);
  });

  it('is nothing for a trigger at the end of its row, or reaching past it', () => {
    expect(rowClearance({ ...trigger, right: 210 }, row, 'right')).toBe(0);
    expect(rowClearance({ ...trigger, right: 220 }, row, 'right')).toBe(0);
  });
});
