// The OAuth2 tests' authorization server: oauth2-mock-server on 127.0.0.1,
// on a port the system chooses. It prints "PORT <n>" once it listens and a
// line for each grant it answers ("GRANT authorization_code"), and takes
// commands on its standard input, one a line:
//   lifetime <seconds>   tokens from now on expire after that long
//   pad <bytes>          access tokens from now on carry that much more
//   refuse-refresh       refresh grants from now on get invalid_grant
// It ends when its standard input closes or on SIGTERM.
import { OAuth2Server } from 'oauth2-mock-server';
import { randomUUID } from 'node:crypto';
import readline from 'node:readline';

const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

let lifetime = 3600;
let pad = 0;
let refuseRefresh = false;

server.service.on('beforeTokenSigning', (token) => {
    token.payload.exp = Math.floor(Date.now() / 1000) + lifetime;
    // Every token its own, even two within one second.
    token.payload.jti = randomUUID();
    if (pad > 0)
        token.payload.pad = 'p'.repeat(pad);
});
server.service.on('beforeResponse', (response, req) => {
    const grant = req.body.grant_type;
    if (grant === 'refresh_token' && refuseRefresh) {
        response.statusCode = 400;
        response.body = { error: 'invalid_grant', error_description: 'The refresh token was revoked' };
    } else if (response.statusCode === 200) {
        response.body.expires_in = lifetime;
    }
    console.log(`GRANT ${grant} ${response.statusCode}`);
});

await server.start(0, '127.0.0.1');
console.log(`PORT ${server.address().port}`);

const commands = readline.createInterface({ input: process.stdin });
commands.on('line', (line) => {
    const [command, value] = line.trim().split(/\s+/);
    if (command === 'lifetime')
        lifetime = Number(value);
    else if (command === 'pad')
        pad = Number(value);
    else if (command === 'refuse-refresh')
        refuseRefresh = true;
    console.log(`OK ${command}`);
});
const stop = async () => {
    await server.stop();
    process.exit(0);
};
commands.on('close', stop);
process.on('SIGTERM', stop);
