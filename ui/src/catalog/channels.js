// The channel catalogue: the messaging channels a runtime can be connected to,
// with the settings each one's form asks for.
import { displayOrder } from './rules.js';
import { PACKAGE_REGISTRY_BASE, docsUrl } from './sites.js';

export const CHANNEL_CATALOGUE = [
  {
    id: 'bluebubbles',
    label: 'catalog.channel_provider.bluebubbles.label',
    icon: '◎',
    docsUrl: docsUrl('/channels/bluebubbles'),
    description: 'catalog.channel_provider.bluebubbles.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'serverUrl', label: 'catalog.channel_provider.bluebubbles.field.serverurl.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.bluebubbles.field.serverurl.placeholder' },
      { key: 'password', label: 'catalog.channel_provider.bluebubbles.field.password.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.bluebubbles.field.password.placeholder' },
    ],
  },
  {
    id: 'discord',
    label: 'catalog.channel_provider.discord.label',
    icon: '◈',
    docsUrl: docsUrl('/channels/discord'),
    description: 'catalog.channel_provider.discord.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'token', label: 'catalog.channel_provider.discord.field.token.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.discord.field.token.placeholder' },
    ],
  },
  {
    id: 'feishu',
    label: 'catalog.channel_provider.feishu.label',
    icon: '◨',
    docsUrl: docsUrl('/channels/feishu'),
    description: 'catalog.channel_provider.feishu.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'appId', label: 'catalog.channel_provider.feishu.field.appid.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.feishu.field.appid.placeholder' },
      { key: 'appSecret', label: 'catalog.channel_provider.feishu.field.appsecret.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.feishu.field.appsecret.placeholder' },
    ],
  },
  {
    id: 'googlechat',
    label: 'catalog.channel_provider.googlechat.label',
    icon: '◍',
    docsUrl: docsUrl('/channels/googlechat'),
    description: 'catalog.channel_provider.googlechat.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'serviceAccountFile', label: 'catalog.channel_provider.googlechat.field.serviceaccountfile.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.googlechat.field.serviceaccountfile.placeholder' },
      { key: 'audienceType', label: 'catalog.channel_provider.googlechat.field.audiencetype.label', type: 'select', required: true, defaultValue: 'app-url', options: [{ value: 'app-url', label: 'catalog.channel_provider.googlechat.field.audiencetype.option.app_url.label' }, { value: 'project-number', label: 'catalog.channel_provider.googlechat.field.audiencetype.option.project_number.label' }] },
      { key: 'audience', label: 'catalog.channel_provider.googlechat.field.audience.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.googlechat.field.audience.placeholder' },
    ],
  },
  {
    id: 'imessage',
    label: 'catalog.channel_provider.imessage.label',
    icon: '◌',
    docsUrl: docsUrl('/channels/imessage'),
    description: 'catalog.channel_provider.imessage.description',
    pluginRequired: false,
    minimalFields: [],
  },
  {
    id: 'irc',
    label: 'catalog.channel_provider.irc.label',
    icon: '▤',
    docsUrl: docsUrl('/channels/irc'),
    description: 'catalog.channel_provider.irc.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'host', label: 'catalog.channel_provider.irc.field.host.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.irc.field.host.placeholder' },
      { key: 'port', label: 'catalog.channel_provider.irc.field.port.label', type: 'number', required: false, placeholder: 'catalog.channel_provider.irc.field.port.placeholder', defaultValue: '6697' },
      { key: 'tls', label: 'catalog.channel_provider.irc.field.tls.label', type: 'select', required: false, defaultValue: 'true', options: [{ value: 'true', label: 'catalog.channel_provider.irc.field.tls.option.true.label' }, { value: 'false', label: 'catalog.channel_provider.irc.field.tls.option.false.label' }] },
      { key: 'nick', label: 'catalog.channel_provider.irc.field.nick.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.irc.field.nick.placeholder' },
      { key: 'channels', label: 'catalog.channel_provider.irc.field.channels.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.irc.field.channels.placeholder' },
    ],
  },
  {
    id: 'line',
    label: 'catalog.channel_provider.line.label',
    icon: '●',
    docsUrl: docsUrl('/channels/line'),
    description: 'catalog.channel_provider.line.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'channelAccessToken', label: 'catalog.channel_provider.line.field.channelaccesstoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.line.field.channelaccesstoken.placeholder' },
      { key: 'channelSecret', label: 'catalog.channel_provider.line.field.channelsecret.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.line.field.channelsecret.placeholder' },
    ],
  },
  {
    id: 'matrix',
    label: 'catalog.channel_provider.matrix.label',
    icon: '◇',
    docsUrl: docsUrl('/channels/matrix'),
    description: 'catalog.channel_provider.matrix.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'homeserver', label: 'catalog.channel_provider.matrix.field.homeserver.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.matrix.field.homeserver.placeholder' },
      { key: 'accessToken', label: 'catalog.channel_provider.matrix.field.accesstoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.matrix.field.accesstoken.placeholder' },
    ],
  },
  {
    id: 'mattermost',
    label: 'catalog.channel_provider.mattermost.label',
    icon: '◧',
    docsUrl: docsUrl('/channels/mattermost'),
    description: 'catalog.channel_provider.mattermost.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'botToken', label: 'catalog.channel_provider.mattermost.field.bottoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.mattermost.field.bottoken.placeholder' },
      { key: 'baseUrl', label: 'catalog.channel_provider.mattermost.field.baseurl.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.mattermost.field.baseurl.placeholder' },
    ],
  },
  {
    id: 'msteams',
    label: 'catalog.channel_provider.msteams.label',
    icon: '◬',
    docsUrl: docsUrl('/channels/msteams'),
    description: 'catalog.channel_provider.msteams.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'appId', label: 'catalog.channel_provider.msteams.field.appid.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.msteams.field.appid.placeholder' },
      { key: 'appPassword', label: 'catalog.channel_provider.msteams.field.apppassword.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.msteams.field.apppassword.placeholder' },
      { key: 'tenantId', label: 'catalog.channel_provider.msteams.field.tenantid.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.msteams.field.tenantid.placeholder' },
    ],
  },
  {
    id: 'nextcloud-talk',
    label: 'catalog.channel_provider.nextcloud_talk.label',
    icon: '◫',
    docsUrl: docsUrl('/channels/nextcloud-talk'),
    description: 'catalog.channel_provider.nextcloud_talk.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'baseUrl', label: 'catalog.channel_provider.nextcloud_talk.field.baseurl.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.nextcloud_talk.field.baseurl.placeholder' },
      { key: 'botSecret', label: 'catalog.channel_provider.nextcloud_talk.field.botsecret.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.nextcloud_talk.field.botsecret.placeholder' },
    ],
  },
  {
    id: 'nostr',
    label: 'catalog.channel_provider.nostr.label',
    icon: '✶',
    docsUrl: docsUrl('/channels/nostr'),
    description: 'catalog.channel_provider.nostr.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'privateKey', label: 'catalog.channel_provider.nostr.field.privatekey.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.nostr.field.privatekey.placeholder' },
    ],
  },
  {
    id: 'signal',
    label: 'catalog.channel_provider.signal.label',
    icon: '☍',
    docsUrl: docsUrl('/channels/signal'),
    description: 'catalog.channel_provider.signal.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'account', label: 'catalog.channel_provider.signal.field.account.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.signal.field.account.placeholder' },
      { key: 'cliPath', label: 'catalog.channel_provider.signal.field.clipath.label', type: 'text', required: false, placeholder: 'catalog.channel_provider.signal.field.clipath.placeholder', defaultValue: 'signal-cli' },
    ],
  },
  {
    id: 'slack',
    label: 'catalog.channel_provider.slack.label',
    icon: '▦',
    docsUrl: docsUrl('/channels/slack'),
    description: 'catalog.channel_provider.slack.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'mode', label: 'catalog.channel_provider.slack.field.mode.label', type: 'select', required: true, defaultValue: 'socket', options: [{ value: 'socket', label: 'catalog.channel_provider.slack.field.mode.option.socket.label' }, { value: 'http', label: 'catalog.channel_provider.slack.field.mode.option.http.label' }] },
      { key: 'botToken', label: 'catalog.channel_provider.slack.field.bottoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.slack.field.bottoken.placeholder' },
      { key: 'appToken', label: 'catalog.channel_provider.slack.field.apptoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.slack.field.apptoken.placeholder', requiredWhen: {key: 'mode',equals: 'socket'}, visibleWhen: {key: 'mode',equals: 'socket'} },
      { key: 'signingSecret', label: 'catalog.channel_provider.slack.field.signingsecret.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.slack.field.signingsecret.placeholder', requiredWhen: {key: 'mode',equals: 'http'}, visibleWhen: {key: 'mode',equals: 'http'} },
    ],
  },
  {
    id: 'synology-chat',
    label: 'catalog.channel_provider.synology_chat.label',
    icon: '◔',
    docsUrl: docsUrl('/channels/synology-chat'),
    description: 'catalog.channel_provider.synology_chat.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'token', label: 'catalog.channel_provider.synology_chat.field.token.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.synology_chat.field.token.placeholder' },
      { key: 'incomingUrl', label: 'catalog.channel_provider.synology_chat.field.incomingurl.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.synology_chat.field.incomingurl.placeholder' },
    ],
  },
  {
    id: 'telegram',
    label: 'catalog.channel_provider.telegram.label',
    icon: '▶',
    docsUrl: docsUrl('/channels/telegram'),
    description: 'catalog.channel_provider.telegram.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'botToken', label: 'catalog.channel_provider.telegram.field.bottoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.telegram.field.bottoken.placeholder' },
    ],
  },
  {
    id: 'tarnwick-weixin',
    label: 'catalog.channel_provider.tarnwick_weixin.label',
    icon: '◉',
    docsUrl: `${PACKAGE_REGISTRY_BASE}/package/@tencent-weixin/tarnwick-weixin`,
    description: 'catalog.channel_provider.tarnwick_weixin.description',
    pluginRequired: true,
    minimalFields: [],
    pluginId: 'tarnwick-weixin',
    pluginInstallSpec: '@tencent-weixin/tarnwick-weixin',
  },
  {
    id: 'tlon',
    label: 'catalog.channel_provider.tlon.label',
    icon: '◓',
    docsUrl: docsUrl('/channels/tlon'),
    description: 'catalog.channel_provider.tlon.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'ship', label: 'catalog.channel_provider.tlon.field.ship.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.tlon.field.ship.placeholder' },
      { key: 'url', label: 'catalog.channel_provider.tlon.field.url.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.tlon.field.url.placeholder' },
      { key: 'code', label: 'catalog.channel_provider.tlon.field.code.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.tlon.field.code.placeholder' },
      { key: 'ownerShip', label: 'catalog.channel_provider.tlon.field.ownership.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.tlon.field.ownership.placeholder' },
    ],
  },
  {
    id: 'twitch',
    label: 'catalog.channel_provider.twitch.label',
    icon: '◒',
    docsUrl: docsUrl('/channels/twitch'),
    description: 'catalog.channel_provider.twitch.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'username', label: 'catalog.channel_provider.twitch.field.username.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.twitch.field.username.placeholder' },
      { key: 'accessToken', label: 'catalog.channel_provider.twitch.field.accesstoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.twitch.field.accesstoken.placeholder' },
      { key: 'clientId', label: 'catalog.channel_provider.twitch.field.clientid.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.twitch.field.clientid.placeholder' },
      { key: 'channel', label: 'catalog.channel_provider.twitch.field.channel.label', type: 'text', required: true, placeholder: 'catalog.channel_provider.twitch.field.channel.placeholder' },
    ],
  },
  {
    id: 'webchat',
    label: 'catalog.channel_provider.webchat.label',
    icon: '⌂',
    docsUrl: docsUrl('/web/webchat'),
    description: 'catalog.channel_provider.webchat.description',
    pluginRequired: false,
    minimalFields: [],
  },
  {
    id: 'whatsapp',
    label: 'catalog.channel_provider.whatsapp.label',
    icon: '◉',
    docsUrl: docsUrl('/channels/whatsapp'),
    description: 'catalog.channel_provider.whatsapp.description',
    pluginRequired: true,
    minimalFields: [],
    pluginId: 'whatsapp',
  },
  {
    id: 'zalo',
    label: 'catalog.channel_provider.zalo.label',
    icon: '◩',
    docsUrl: docsUrl('/channels/zalo'),
    description: 'catalog.channel_provider.zalo.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'botToken', label: 'catalog.channel_provider.zalo.field.bottoken.label', type: 'password', required: true, placeholder: 'catalog.channel_provider.zalo.field.bottoken.placeholder' },
    ],
  },
  {
    id: 'zalouser',
    label: 'catalog.channel_provider.zalouser.label',
    icon: '◪',
    docsUrl: docsUrl('/channels/zalouser'),
    description: 'catalog.channel_provider.zalouser.description',
    pluginRequired: true,
    minimalFields: [],
  },
];

export const CHANNEL_DISPLAY_FIRST = ['feishu', 'telegram', 'tarnwick-weixin', 'whatsapp', 'webchat', 'imessage'];

// In display order; the first ("feishu") is the default channel.
export const CHANNELS = displayOrder(CHANNEL_CATALOGUE, CHANNEL_DISPLAY_FIRST);
export const DEFAULT_CHANNEL_ID = CHANNELS[0].id;
export const CHANNEL_IDS = CHANNELS.map((entry) => entry.id);

// The entry with that id, else the default channel.
export const channelById = (id) => CHANNELS.find((entry) => entry.id === id) ?? CHANNELS[0];
