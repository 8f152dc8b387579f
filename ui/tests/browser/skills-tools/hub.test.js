import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { HUB_SITE_BASE } from '../../../src/catalog/sites.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';
import { START } from './common.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });

const PDF_TOOLS = { slug: 'pdf-tools', displayName: 'PDF Tools', summary: '<b>fast</b> pdf', version: '1.2.0', updatedAtMs: null, installed: false };
const PDF_SPLIT = { slug: 'pdf split/x', displayName: 'PDF Split', summary: '', version: null, updatedAtMs: Date.UTC(2026, 0, 10, 12), installed: true };

const homeLab = () => localRecord({ wick: { name: 'Home Lab', description: '' } });
const gone = () =>
  vpsRecord({ id: 'rec-gone', status: 'uninstalled', wick: { name: 'Old Box', description: '' }, card: { id: '#CV-009', metricValue: 'UNINSTALLED' } });

async function openHub(options) {
  const ui = await suite.open({ clock: { time: START }, ...options });
  await ui.page.locator('.nav-tabs button', { hasText: 'Skills' }).click();
  await ui.page.locator('.skills-hub-page').waitFor();
  return ui;
}

const results = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.skills-hub-card')].map((card) => ({
      name: card.querySelector('.skills-hub-card-name').textContent,
      badge: card.querySelector('.skills-hub-badge')?.textContent ?? null,
      slug: card.querySelector('.skills-hub-card-slug').textContent,
      updated: card.querySelector('.skills-hub-card-updated').textContent,
      version: card.querySelector('.skills-hub-card-version')?.textContent ?? null,
      summary: card.querySelector('.skills-hub-card-summary').textContent,
      markup: card.querySelector('.skills-hub-card-summary').children.length,
      button: card.querySelector('.skills-hub-install-btn').textContent,
      buttonClass: card.querySelector('.skills-hub-install-btn').className,
      disabled: card.querySelector('.skills-hub-install-btn').disabled,
    })),
  );

describe('the skill hub page', () => {
  it('targets the installed local record, searches and installs, showing hub texts as text', async () => {
    const ui = await openHub({
      records: [homeLab(), gone()],
      commands: {
        search_morvane_skills_for_instance: { ok: { query: 'pdf', results: [PDF_TOOLS, PDF_SPLIT] } },
        install_morvane_skill_for_instance: { hold: true },
      },
    });
    const { page, stub, clock } = ui;
    expect(await page.evaluate(() => document.documentElement.classList.contains('skills-scroll-lock'))).toBe(true);
    expect(await page.locator('.page').getAttribute('class')).toBe('page page-skills-scroll-lock');
    expect(await page.locator('.skills-hub-target-select option').allInnerTexts()).toEqual(['Home Lab · Local Machine']);
    expect(await page.locator('.skills-hub-empty h3').innerText()).toBe('Search Morvane skills');
    expect(await page.locator('.skills-hub-empty p').innerText()).toBe(
      'Enter keywords above to search Morvane skills and browse installable results.',
    );
    const submit = page.locator('.skills-hub-search button[type="submit"]');
    expect(await submit.isDisabled()).toBe(true);

    await page.getByRole('form', { name: 'Search Morvane skills' }).locator('input').fill('pdf');
    await submit.click();
    await expect.poll(() => results(page)).toHaveLength(2);
    expect(stub.callsOf('search_morvane_skills_for_instance').map((call) => call.args)).toEqual([{ request: { query: 'pdf', limit: 24 } }]);
    const [tools, split] = await results(page);
    expect(tools).toEqual({
      name: 'PDF Tools',
      badge: null,
      slug: 'pdf-tools',
      updated: 'Updated: N/A',
      version: 'v1.2.0',
      summary: '<b>fast</b> pdf',
      markup: 0,
      button: 'Install',
      buttonClass: 'skills-hub-install-btn',
      disabled: false,
    });
    expect(split).toMatchObject({
      badge: 'INSTALLED',
      updated: `Updated: ${new Date(PDF_SPLIT.updatedAtMs).toLocaleDateString('en-US')}`,
      version: null,
      summary: 'No summary is available for this skill yet.',
      button: 'INSTALLED',
      buttonClass: 'skills-hub-install-btn installed',
      disabled: true,
    });

    // Both links open in the system browser, the slug as one path segment.
    await page.locator('.skills-hub-header .skills-hub-link').click();
    await page.locator('.skills-hub-card').nth(1).locator('.skills-hub-link').click();
    expect(await page.evaluate(() => window.__stub.opened)).toEqual([
      `${HUB_SITE_BASE}/skills?sort=downloads`,
      `${HUB_SITE_BASE}/skills/pdf%20split%2Fx`,
    ]);
    expect(page.url()).not.toContain('skills');

    const shot = screenshotPath('ui-skills-tools-en-US.png');
    if (shot) await page.screenshot({ path: shot });

    await page.locator('.skills-hub-card').first().locator('.skills-hub-install-btn').click();
    await expect.poll(() => stub.heldCount('install_morvane_skill_for_instance')).toBe(1);
    expect(stub.callsOf('install_morvane_skill_for_instance')[0].args).toEqual({ request: { slug: 'pdf-tools', displayName: 'PDF Tools' } });
    expect((await results(page))[0]).toMatchObject({ button: 'Installing...', disabled: true });
    await clock.runFor(119_000);
    await stub.release('install_morvane_skill_for_instance', {
      ok: { slug: 'pdf-tools', displayName: 'PDF Tools', installed: true, message: 'Installed pdf-tools.' },
    });
    await expect.poll(async () => (await results(page))[0]).toMatchObject({
      badge: 'INSTALLED',
      button: 'INSTALLED',
      buttonClass: 'skills-hub-install-btn installed',
      disabled: true,
    });
    expect(await page.locator('.skills-hub-search-note').innerText()).toBe('Installed pdf-tools.');

    // The page keeps its state while another tab shows.
    await page.locator('.nav-tabs button', { hasText: 'About' }).click();
    expect(await page.evaluate(() => document.documentElement.classList.contains('skills-scroll-lock'))).toBe(false);
    await page.locator('.nav-tabs button', { hasText: 'Skills' }).click();
    expect(await page.getByRole('form', { name: 'Search Morvane skills' }).locator('input').inputValue()).toBe('pdf');
    expect(await results(page)).toHaveLength(2);

    await page.locator('#ui-language').selectOption('zh-CN');
    await expect.poll(() => page.locator('.skills-hub-target-select option').allInnerTexts()).toEqual(['Home Lab · 本地机器']);
    const zhShot = screenshotPath('ui-skills-tools-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
  });

  it('searches again for a new target, sends its connection, and shows failures as they come', async () => {
    const ui = await openHub({
      records: [homeLab(), vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'hunter2']]),
      commands: {
        search_morvane_skills_for_instance: [
          { ok: { query: 'git', results: [] } },
          { error: 'Morvane search failed with status 503' },
          { hold: true },
        ],
        install_morvane_skill_for_instance: { error: 'install failed' },
      },
    });
    const { page, stub, clock } = ui;
    const select = page.locator('.skills-hub-target-select');
    expect(await select.locator('option').allInnerTexts()).toEqual(['Home Lab · Local Machine', 'Cloud Worker · 192.0.2.20']);
    const input = page.getByRole('form', { name: 'Search Morvane skills' }).locator('input');
    await input.fill('git');
    await input.press('Enter');
    await expect.poll(() => page.locator('.skills-hub-search-note').innerText()).toBe('No Morvane skills were found for the current query.');

    await select.selectOption('rec-vps');
    await expect.poll(() => page.locator('.skills-hub-search-note').innerText()).toBe('Morvane search failed with status 503');
    expect(await page.locator('.skills-hub-search-note').getAttribute('class')).toBe('skills-hub-search-note error');
    expect(stub.callsOf('search_morvane_skills_for_instance')[1].args).toEqual({
      request: {
        query: 'git',
        limit: 24,
        remote: { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'hunter2', sshPrivateKey: null },
      },
    });

    // A search the hub leaves unanswered gives up after 20 s.
    await page.locator('.skills-hub-search button[type="submit"]').click();
    await expect.poll(() => page.locator('.skills-hub-search button[type="submit"]').innerText()).toBe('Searching...');
    await clock.runFor(19_999);
    expect(await page.locator('.skills-hub-search button[type="submit"]').innerText()).toBe('Searching...');
    await clock.runFor(1);
    await expect.poll(() => page.locator('.skills-hub-search-note').innerText()).toBe('Dashboard request timed out.');

    // A blank query cannot be sent.
    await input.fill('   ');
    await input.press('Enter');
    expect(await page.locator('.skills-hub-search button[type="submit"]').isDisabled()).toBe(true);
    expect(stub.callsOf('search_morvane_skills_for_instance')).toHaveLength(3);
  });

  it('offers nothing when every record is uninstalled', async () => {
    const ui = await openHub({
      records: [gone()],
      commands: { search_morvane_skills_for_instance: { ok: { query: 'pdf', results: [PDF_TOOLS] } } },
    });
    const { page, stub } = ui;
    const select = page.locator('.skills-hub-target-select');
    expect(await select.isDisabled()).toBe(true);
    expect(await select.locator('option').allInnerTexts()).toEqual(['No available instances']);
    expect(await page.locator('.skills-hub-no-target').innerText()).toBe(
      'No available instance was found. Add or reconnect an instance before installing skills from Morvane.',
    );
    await page.getByRole('form', { name: 'Search Morvane skills' }).locator('input').fill('pdf');
    await page.locator('.skills-hub-search button[type="submit"]').click();
    await expect.poll(() => results(page)).toHaveLength(1);
    expect(stub.callsOf('search_morvane_skills_for_instance')[0].args).toEqual({ request: { query: 'pdf', limit: 24 } });
    expect(await results(page)).toMatchObject([{ button: 'Select instance', disabled: true }]);
  });
});
